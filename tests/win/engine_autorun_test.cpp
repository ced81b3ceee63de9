// The manager tool's automatic starts: the Run values (with the three
// settings of "AutoRunCompatible"), the scheduled task read back through the
// Task Scheduler, and its start at the end of installation.
#include <gtest/gtest.h>
#include <windows.h>
#include <mstask.h>

#include <string>
#include <thread>
#include <vector>

#include "common/ProcessQuery.h"
#include "config/InstallConfig.h"
#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "import_patch.h"
#include "package/PackageParser.h"
#include "util/ScopedCom.h"
#include "util/FileUtils.h"
#include "util/ScopedHandle.h"

using namespace enginetest;
using corvane::ScopedComInit;
using corvane::ScopedComPtr;

namespace {

const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring ToolsDir(const CPackageExecutor& engine) { return engine.programFilesDir + L"DRAVIKEbankTools\\Selmont\\"; }

// A string the Task Scheduler hands out (CoTaskMemAlloc'ed), as text.
std::wstring TakeTaskString(LPWSTR text) {
  std::wstring out = text ? text : L"<null>";
  CoTaskMemFree(text);
  return out;
}

class AutorunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    // The manager tool and the bank's page start only with the desktop
    // user's token: this desktop has the user's shell.
    ASSERT_TRUE(shell_.Start()) << "no shell window can be set here";
    Log().Take();
  }
  void TearDown() override {
    UseTable();
    EXPECT_TRUE(observer_.seen.empty()) << "a single step reports no progress";
  }
  enginetest::DesktopShell shell_;
  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
};

}  // namespace

TEST_F(AutorunTest, RunValuesFollowAutoRunCompatibleAndRemovalTakesThemAll) {
  struct Case {
    const wchar_t* table;  // empty: the demo's English table (0)
    int setting;
  } cases[] = {{L"", 0}, {L"autorun1\\InstallConfig_EN.ini", 1}, {L"autorun2\\InstallConfig_EN.ini", 2}};
  const std::wstring manager = L"\"" + ToolsDir(engine_) + L"SelmontKeyManager.exe\" /RunMode AutoRun";
  const std::wstring monitor = L"\"" + ToolsDir(engine_) + L"DravikKeyMonitor.exe\"";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_TRUE(UseTable(*c.table ? DataPath(c.table) : std::wstring()));
    EXPECT_TRUE(DoItem<corvane::engine::RunValuesItem>(*context_, 0).ok());
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"SelmontKeyManager", kView32), manager);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"DravikKeyMonitor", kView32),
              c.setting ? monitor : L"<missing>");
    if (OsBits() == 64) {
      EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"SelmontKeyManager", kView64), L"<missing>")
          << "the Run values belong to the 32-bit view";
    }

    EXPECT_TRUE(corvane::engine::RemoveRunValues(*context_).ok());
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"SelmontKeyManager", kView32), L"<missing>");
    // Every setting that wrote the monitor's value removes it again.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"DravikKeyMonitor", kView32), L"<missing>");
  }
}

TEST_F(AutorunTest, RemovalLeavesOtherRunValues) {
  corvane::ScopedRegKey run;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRun.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE, run.Receive()),
            ERROR_SUCCESS);
  const wchar_t other[] = L"C:\\other.exe";
  ASSERT_EQ(RegSetValueExW(run.Get(), L"OtherProgram", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof other),
            ERROR_SUCCESS);
  ASSERT_TRUE(UseTable(DataPath(L"autorun2\\InstallConfig_EN.ini")));
  EXPECT_TRUE(DoItem<corvane::engine::RunValuesItem>(*context_, 0).ok());
  EXPECT_TRUE(corvane::engine::RemoveRunValues(*context_).ok());
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"OtherProgram", kView32), other);
  RegDeleteValueW(run.Get(), L"OtherProgram");
}

TEST_F(AutorunTest, TheScheduledTaskIsCreatedAsSpecifiedAndDeleted) {
  ASSERT_TRUE(DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok());
  // Creating it again replaces it: still one trigger.
  ASSERT_TRUE(DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok());

  {
    ScopedComInit com;
    ASSERT_TRUE(com.usable());
    ScopedComPtr<ITaskScheduler> scheduler;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                              scheduler.ReceiveVoid()));
    ScopedComPtr<ITask> task;
    ASSERT_HRESULT_SUCCEEDED(
        scheduler->Activate(kAutoRunTaskName, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive())));

    LPWSTR text = nullptr;
    ASSERT_HRESULT_SUCCEEDED(task->GetApplicationName(&text));
    EXPECT_EQ(TakeTaskString(text), ToolsDir(engine_) + L"SelmontKeyManager.exe");
    ASSERT_HRESULT_SUCCEEDED(task->GetParameters(&text));
    EXPECT_EQ(TakeTaskString(text), L"/RunMode AutoRun");
    DWORD flags = 0;
    ASSERT_HRESULT_SUCCEEDED(task->GetFlags(&flags));
    EXPECT_NE(flags & TASK_FLAG_RUN_ONLY_IF_LOGGED_ON, 0u);

    WORD count = 0;
    ASSERT_HRESULT_SUCCEEDED(task->GetTriggerCount(&count));
    EXPECT_EQ(count, 1);
    ScopedComPtr<ITaskTrigger> trigger;
    ASSERT_HRESULT_SUCCEEDED(task->GetTrigger(0, trigger.Receive()));
    TASK_TRIGGER when = {};
    when.cbTriggerSize = sizeof when;
    ASSERT_HRESULT_SUCCEEDED(trigger->GetTrigger(&when));
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    EXPECT_EQ(when.TriggerType, TASK_TIME_TRIGGER_DAILY);
    EXPECT_EQ(when.Type.Daily.DaysInterval, 1);
    EXPECT_EQ(when.wBeginYear, today.wYear);
    EXPECT_EQ(when.wBeginMonth, today.wMonth);
    EXPECT_EQ(when.wBeginDay, today.wDay);
    EXPECT_EQ(when.wEndYear, 0);
    EXPECT_EQ(when.wStartHour, 0);
    EXPECT_EQ(when.wStartMinute, 1);
    EXPECT_EQ(when.MinutesDuration, 1440u);
    EXPECT_EQ(when.MinutesInterval, 1u);
    EXPECT_EQ(when.rgFlags, 0u);
  }

  // The probe sees the same.
  std::string printed;
  const std::wstring tools = ToolsDir(engine_);
  const std::string application(tools.begin(), tools.end());
  EXPECT_EQ(ProbeCheck("task.present DravikQxAutoRunTask \"application=" + application +
                           "SelmontKeyManager.exe\" \"parameters=/RunMode AutoRun\"\n",
                       &printed),
            0)
      << printed;
  EXPECT_EQ(ProbeCheck("task.present DravikQxAutoRunTask parameters=/Other\n", &printed), 1);
  EXPECT_NE(printed.find("line 1: scheduled task DravikQxAutoRunTask has parameters \"/RunMode AutoRun\", expected "
                         "\"/Other\""),
            std::string::npos)
      << printed;

  ASSERT_TRUE(DoItem<corvane::engine::AutorunTaskRemovalItem>(*context_, 0).ok());
  EXPECT_EQ(ProbeCheck("task.absent DravikQxAutoRunTask\n", &printed), 0) << printed;
  {
    ScopedComInit com;
    ScopedComPtr<ITaskScheduler> scheduler;
    ASSERT_HRESULT_SUCCEEDED(CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                              scheduler.ReceiveVoid()));
    ScopedComPtr<ITask> task;
    EXPECT_HRESULT_FAILED(
        scheduler->Activate(kAutoRunTaskName, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive())));
  }
  // Nothing left to delete: nothing to do, no failure.
  EXPECT_TRUE(DoItem<corvane::engine::AutorunTaskRemovalItem>(*context_, 0).ok());
}

namespace {

// The job file opened without sharing, as the scheduler service opens it.
// The service itself reads a job for a moment after it changed: the test
// tries again for a few seconds until it has the file to itself.
HANDLE HoldExclusively(const std::wstring& job) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE held = CreateFileW(job.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return held;
    Sleep(50);
  }
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FailingGetUserName(LPWSTR, LPDWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

}  // namespace

TEST_F(AutorunTest, ATaskFileHeldForAMomentIsSavedAndDeletedOnceItIsFree) {
  // The scheduler service holds a job file without sharing while it reads
  // or updates it; here another thread does, for a second and a half, first
  // while the task is saved again, then while it is deleted.
  ASSERT_TRUE(DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok());
  wchar_t windows[MAX_PATH] = {};
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring job = std::wstring(windows) + L"\\Tasks\\" + kAutoRunTaskName + L".job";
  HANDLE held = HoldExclusively(job);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << "no job file to hold";
  std::thread release([held] {
    Sleep(1500);
    CloseHandle(held);
  });
  Log().Take();
  const bool created = DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok();
  release.join();
  EXPECT_TRUE(created);
  EXPECT_GE(CountLog(Log().Take(), 2, "CPackageExecutor::SetAutoRunTask()->The task's file is in use, "), 1);
  std::string printed;
  EXPECT_EQ(ProbeCheck("task.present DravikQxAutoRunTask\n", &printed), 0) << printed;

  held = HoldExclusively(job);
  ASSERT_NE(held, INVALID_HANDLE_VALUE) << "no job file to hold";
  std::thread releaseAgain([held] {
    Sleep(1500);
    CloseHandle(held);
  });
  const bool deleted = DoItem<corvane::engine::AutorunTaskRemovalItem>(*context_, 0).ok();
  releaseAgain.join();
  EXPECT_TRUE(deleted);
  EXPECT_GE(CountLog(Log().Take(), 2, "CPackageExecutor::SetAutoRunTask()->The task's file is in use, deleting it again"),
            1);
  EXPECT_EQ(ProbeCheck("task.absent DravikQxAutoRunTask\n", &printed), 0) << printed;
}

TEST_F(AutorunTest, NoTaskIsCreatedWhenTheUserNameCannotBeRead) {
  // Saved without an account name, the task would run the manager tool as
  // LocalSystem on the user's desktop every minute.
  ASSERT_TRUE(DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok());
  void* original = corvane::wintest::PatchImport("advapi32.dll", "GetUserNameW",
                                                 reinterpret_cast<void*>(&FailingGetUserName));
  ASSERT_NE(original, nullptr) << "the test program does not import GetUserNameW";
  Log().Take();
  const bool created = DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok();
  corvane::wintest::PatchImport("advapi32.dll", "GetUserNameW", original);
  EXPECT_FALSE(created);
  EXPECT_EQ(CountLog(Log().Take(), 3,
                     "CPackageExecutor::SetAutoRunTask()->Failed to get the user name, last error: 5. No task is "
                     "created."),
            1);
  std::string printed;
  EXPECT_EQ(ProbeCheck("task.absent DravikQxAutoRunTask\n", &printed), 0) << printed;
}

TEST_F(AutorunTest, TheTaskStepLeavesComAsItFoundIt) {
  // A thread in the multithreaded apartment keeps it, and the step still works.
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_TRUE(DoItem<corvane::engine::AutorunTaskItem>(*context_, 0).ok());
  EXPECT_TRUE(DoItem<corvane::engine::AutorunTaskRemovalItem>(*context_, 0).ok());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the step changed this thread's apartment";
  CoUninitialize();
  CoUninitialize();
  // On a thread without COM the step uninitialises what it initialised.
  EXPECT_TRUE(DoItem<corvane::engine::AutorunTaskRemovalItem>(*context_, 0).ok());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "COM was left initialised";
  CoUninitialize();
}

TEST_F(AutorunTest, StartAppAfterInstallationStartsTheManagerToolHidden) {
  // Put the manager tool in place the way deployment does.
  std::vector<corvane::CInstallFileInfo> files;
  ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetFiles(files));
  const std::wstring tool = ToolsDir(engine_) + L"SelmontKeyManager.exe";
  bool deployed = false;
  for (const corvane::CInstallFileInfo& f : files) {
    if (_wcsicmp(f.dest.GetWide(), tool.c_str()) != 0) continue;
    int reboot = 0;
    deployed = CPackageParser::GetInstance()->ExtractFile(f.src.GetWide(), f.dest.GetWide(), 0, &reboot);
  }
  ASSERT_TRUE(deployed) << "no file entry puts the manager tool at " << std::string(tool.begin(), tool.end());

  ASSERT_TRUE(DoItem<corvane::engine::StartManagerItem>(*context_, 0).ok());
  const std::wstring commandLine = L"\"" + tool + L"\" /RunMode AutoRun";
  EXPECT_EQ(CountLog(Log().Take(), 1,
                     "Quit CPackageExecutor::StartAppAfterInstallation(), Create process, command line: " +
                         std::string(commandLine.begin(), commandLine.end()) + "."),
            1);

  std::vector<DWORD> running;
  for (int i = 0; i < 100 && running.empty(); ++i) {
    running = corvane::tools::FindProcessesByPath(tool);
    if (running.empty()) Sleep(100);
  }
  // Whatever the checks find, the tool is ended and its file removed.
  struct Cleanup {
    corvane::ScopedHandle process;
    std::wstring file;
    ~Cleanup() {
      if (process) {
        TerminateProcess(process.Get(), 0);
        WaitForSingleObject(process.Get(), 10000);
      }
      DeleteFileW(file.c_str());
    }
  } cleanup{corvane::ScopedHandle(running.empty() ? nullptr
                                                  : OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running[0])),
            tool};
  ASSERT_EQ(running.size(), 1u) << "the manager tool is not running";
  EXPECT_EQ(corvane::tools::ProcessCommandLine(running[0]), commandLine);
  // It keeps running, its window hidden as "/RunMode AutoRun" asks.
  HWND window = nullptr;
  for (int i = 0; i < 100 && !window; ++i) {
    window = FindWindowW(L"SelmontKeyManagerWindow", nullptr);
    if (!window) Sleep(100);
  }
  ASSERT_NE(window, nullptr) << "the manager tool has no window (is DISPLAY set?)";
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(WaitForSingleObject(cleanup.process.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The probe finds it by its path, in other letter case too, with its arguments.
  std::string upper(tool.begin(), tool.end());
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string printed;
  EXPECT_EQ(ProbeCheck("process.running \"" + upper + "\" \"arguments=/RunMode AutoRun\"\n", &printed), 0)
      << printed;
  EXPECT_EQ(ProbeCheck("process.absent \"" + upper + "\"\n", &printed), 1) << printed;
  EXPECT_EQ(ProbeCheck("process.running \"" + upper + "\" arguments=OPENDRAVIKWEB\n", &printed), 1) << printed;
}

TEST_F(AutorunTest, AMissingManagerToolIsReportedWithTheSystemError) {
  const std::wstring tool = ToolsDir(engine_) + L"SelmontKeyManager.exe";
  ASSERT_EQ(GetFileAttributesW(tool.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(DoItem<corvane::engine::StartManagerItem>(*context_, 0).ok());
  const auto records = Log().Take();
  EXPECT_EQ(CountLog(records, 3, "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: "),
            1);
  EXPECT_TRUE(CountLog(records, 3, "last error: 2.") == 1 || CountLog(records, 3, "last error: 3.") == 1);
}

namespace {

// Internet Explorer's program files in this prefix (both word sizes; Wine
// also keeps a copy in its system directories, which the search finds first).
std::vector<std::wstring> IexplorePaths() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::vector<std::wstring> paths = {std::wstring(windows) + L"\\system32\\iexplore.exe",
                                     std::wstring(windows) + L"\\syswow64\\iexplore.exe"};
  for (const wchar_t* variable : {L"ProgramFiles", L"ProgramW6432", L"ProgramFiles(x86)"}) {
    wchar_t dir[MAX_PATH] = {};
    if (GetEnvironmentVariableW(variable, dir, MAX_PATH) == 0) continue;
    const std::wstring path = std::wstring(dir) + L"\\Internet Explorer\\iexplore.exe";
    bool known = false;
    for (const std::wstring& p : paths) known = known || _wcsicmp(p.c_str(), path.c_str()) == 0;
    if (!known) paths.push_back(path);
  }
  return paths;
}

}  // namespace

// Waits up to `tries` tenths of a second for Internet Explorer; ends every
// copy found and returns the command line of the first.
std::wstring EndInternetExplorer(int tries) {
  std::vector<DWORD> running;
  for (int i = 0; i < tries && running.empty(); ++i) {
    for (const std::wstring& path : IexplorePaths()) {
      std::vector<DWORD> found = corvane::tools::FindProcessesByPath(path);
      running.insert(running.end(), found.begin(), found.end());
    }
    if (running.empty() && i + 1 < tries) Sleep(100);
  }
  if (running.empty()) return std::wstring();
  const std::wstring commandLine = corvane::tools::ProcessCommandLine(running[0]);
  for (DWORD id : running) {
    corvane::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process) {
      TerminateProcess(process.Get(), 0);
      WaitForSingleObject(process.Get(), 10000);
    }
  }
  return commandLine.empty() ? L"<unreadable>" : commandLine;
}

TEST_F(AutorunTest, OpenUrlStartsInternetExplorerWithTheQuotedAddress) {
  ASSERT_EQ(corvane::engine::OpenUrl(L"https://ebank.selmontbank.com.example/"), 1);
  const std::wstring commandLine = EndInternetExplorer(100);
  ASSERT_FALSE(commandLine.empty()) << "Internet Explorer did not start";
  EXPECT_NE(commandLine.find(L"\"https://ebank.selmontbank.com.example/\""), std::wstring::npos)
      << std::string(commandLine.begin(), commandLine.end());
}

TEST_F(AutorunTest, OpenUrlWithoutInternetExplorerLogsTheFailure) {
  // This prefix is thrown away afterwards; the files are put back anyway.
  std::vector<std::pair<std::wstring, std::wstring>> moved;
  {
    corvane::ScopedWow64FsRedirectionOff redirection;
    for (const std::wstring& path : IexplorePaths())
      if (MoveFileW(path.c_str(), (path + L".away").c_str())) moved.push_back({path, path + L".away"});
  }
  ASSERT_FALSE(moved.empty());
  const int result = corvane::engine::OpenUrl(L"https://ebank.selmontbank.com.example/");
  {
    corvane::ScopedWow64FsRedirectionOff redirection;
    for (const auto& m : moved) MoveFileW(m.second.c_str(), m.first.c_str());
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::OpenUrl()->Failed launch iexplore.exe. Last error: "), 1);
}

TEST_F(AutorunTest, OpenUrlRefusesAnAddressThatWouldLeaveItsQuotes) {
  EXPECT_EQ(corvane::engine::OpenUrl(L"https://ebank.selmontbank.com.example/\" -nohome \"x"), 0);
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::OpenUrl()->Failed launch iexplore.exe. Last error: 87."), 1);
}

TEST_F(AutorunTest, OpenUrlWhenInstalledOpensTheBanksPageOnlyForAnOddSwitch) {
  struct Case {
    const wchar_t* table;  // empty: the demo's English table (0)
    int setting;
  } cases[] = {{L"", 0}, {L"autorun2\\InstallConfig_EN.ini", 2}, {L"autorun1\\InstallConfig_EN.ini", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ASSERT_TRUE(UseTable(*c.table ? DataPath(c.table) : std::wstring()));
    corvane::engine::OpenBankPageWhenInstalled(*context_);
    const std::wstring commandLine = EndInternetExplorer(c.setting & 1 ? 100 : 20);
    if (c.setting & 1) {
      EXPECT_NE(commandLine.find(L"\"https://ebank.selmontbank.com.example/\""), std::wstring::npos)
          << std::string(commandLine.begin(), commandLine.end());
    } else {
      EXPECT_EQ(commandLine, L"") << "a browser was started";
    }
  }
}
