// The programs the engine starts: each by its full path and in a folder of
// its own (never the installer's current folder, never a program found by
// its bare name), and those that act for the desktop's user (the manager
// tool, the bank's page) with that user's token where the desktop's shell
// offers one. A recorder program (data/engine/recorder.c) stands in for
// them and writes down its current folder and command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine/EnviromentChecker.h"
#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "package/PackageParser.h"
#include "util/DesktopUser.h"
#include "util/LogText.h"
#include "util/StartProgram.h"
#include "import_patch.h"
#include "win_test_util.h"

using namespace enginetest;
using corvane::wintest::FromArgument;

namespace {

std::wstring Recorder() { return FromArgument(CORVANE_ENGINE_RECORDER); }
std::wstring Helper() { return FromArgument(CORVANE_ENGINE_HELPER); }

std::string Narrow(const std::wstring& text) { return corvane::ToLogText(text); }

struct Record {
  bool present = false;
  std::string directory, commandLine;
};

// What the recorder copy at `program` wrote, waiting up to 20 s for it.
Record ReadRecord(const std::wstring& program, DWORD waitMs = 20000) {
  const std::wstring path = program + L".txt";
  Record record;
  for (DWORD waited = 0;; waited += 100) {
    std::string text = corvane::wintest::ReadFileBytes(path);
    size_t first = text.find('\n');
    if (first != std::string::npos && text.find('\n', first + 1) != std::string::npos) {
      record.present = true;
      record.directory = text.substr(0, first);
      record.commandLine = text.substr(first + 1, text.find('\n', first + 1) - first - 1);
      return record;
    }
    if (waited >= waitMs) return record;
    Sleep(100);
  }
}

// Copies the recorder to `path`, its folders made, an old record removed.
bool PlaceRecorder(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  DeleteFileW((path + L".txt").c_str());
  return CopyFileW(Recorder().c_str(), path.c_str(), FALSE) != 0;
}

std::string WithoutSlash(std::string folder) {
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// Runs `body` with the current folder set to `folder`, as when the user
// starts the installer from a folder of theirs.
template <class Body>
void InFolder(const std::wstring& folder, Body body) {
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  CreateDirectoryW(folder.c_str(), nullptr);
  SetCurrentDirectoryW(folder.c_str());
  body();
  SetCurrentDirectoryW(previous);
}

const std::wstring kUserFolder = L"C:\\users\\Public\\CorvaneUserFolder";

class ChildrenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    Log().Take();
  }
  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
};

}  // namespace

// The one way the installer starts a program of its own (the uninstallation
// copy among them, which an elevated removal starts): the program by its
// absolute path, never found through a search or the shell's verbs, in the
// folder given, whatever the installer's current folder is.
TEST_F(ChildrenTest, AProgramIsStartedByItsFullPathInTheFolderGiven) {
  const std::wstring folder = L"C:\\windows\\Uinstallation_4242";
  const std::wstring copy = folder + L"\\Uinstallation_4242.exe";
  ASSERT_TRUE(PlaceRecorder(copy));
  // A program of the same name in the current folder is never the one run.
  ASSERT_TRUE(PlaceRecorder(kUserFolder + L"\\Uinstallation_4242.exe"));
  InFolder(kUserFolder, [&] {
    corvane::ScopedProcessInformation process;
    ASSERT_TRUE(corvane::StartProgram(copy, L"\"" + copy + L"\" /UNINSTALL /QUIET", folder,
                                      corvane::ProgramWindow::kDefault, &process));
    EXPECT_EQ(WaitForSingleObject(process.process(), 20000), WAIT_OBJECT_0);
  });
  const Record record = ReadRecord(copy);
  ASSERT_TRUE(record.present);
  EXPECT_EQ(WithoutSlash(record.directory), Narrow(folder));
  EXPECT_EQ(record.commandLine, "\"" + Narrow(copy) + "\" /UNINSTALL /QUIET");
  EXPECT_FALSE(ReadRecord(kUserFolder + L"\\Uinstallation_4242.exe", 0).present);
  DeleteFileW(copy.c_str());
  DeleteFileW((copy + L".txt").c_str());
  RemoveDirectoryW(folder.c_str());
  DeleteFileW((kUserFolder + L"\\Uinstallation_4242.exe").c_str());
}

TEST_F(ChildrenTest, TheManagerToolStartsInItsOwnFolderWithTheDesktopUsersTokenOrNotAtAll) {
  const std::wstring tool = engine_.programFilesDir + L"DRAVIKEbankTools\\Selmont\\SelmontKeyManager.exe";
  ASSERT_TRUE(PlaceRecorder(tool));

  // No shell on this desktop (a bare X server): not started at all, never
  // with the installer's own token, and the log says why.
  InFolder(kUserFolder, [&] { ASSERT_FALSE(DoItem<corvane::engine::StartManagerItem>(*context_, 0).ok()); });
  EXPECT_FALSE(ReadRecord(tool, 3000).present) << "the manager tool ran with the installer's rights";
  EXPECT_EQ(CountLog(Log().Take(), 2,
                     "CPackageExecutor::StartAppAfterInstallation()->Not started: no token of the desktop's user (no "
                     "shell window on the desktop); the tool starts at the user's next logon."),
            1);

  // A shell on the desktop: its token, checked, is the one the tool gets.
  HelperProcess shell;
  const std::wstring shellCopy = kUserFolder + L"\\shell.exe";
  ASSERT_TRUE(CopyFileW(Helper().c_str(), shellCopy.c_str(), FALSE));
  ASSERT_TRUE(shell.Start(shellCopy, L"--shell", L"Corvane test shell")) << "no shell window can be set here";
  InFolder(kUserFolder, [&] { EXPECT_TRUE(DoItem<corvane::engine::StartManagerItem>(*context_, 0).ok()); });
  const Record record = ReadRecord(tool);
  ASSERT_TRUE(record.present) << "the manager tool did not run with the shell's token";
  EXPECT_EQ(WithoutSlash(record.directory), Narrow(engine_.programFilesDir + L"DRAVIKEbankTools\\Selmont"));
  EXPECT_EQ(record.commandLine, "\"" + Narrow(tool) + "\" /RunMode AutoRun");
  EXPECT_EQ(CountLog(Log().Take(), 2, "Not started"), 0);
  shell.Stop();
  DeleteFileW(tool.c_str());
  DeleteFileW((tool + L".txt").c_str());
}

namespace {

// Stand-ins for the system calls of the desktop user's start, patched into
// this program's imports by the cases below.
decltype(&OpenProcessToken) g_openProcessToken = nullptr;
decltype(&GetProcAddress) g_getProcAddress = nullptr;

BOOL WINAPI RefusingOpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return g_openProcessToken(process, access, token);
}

BOOL WINAPI FailingCreateProcessWithTokenW(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                           LPPROCESS_INFORMATION) {
  SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return FALSE;
}

FARPROC WINAPI GetProcAddressWithoutTokenStart(HMODULE module, LPCSTR name) {
  if (reinterpret_cast<ULONG_PTR>(name) > 0xFFFF && std::string(name) == "CreateProcessWithTokenW")
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&FailingCreateProcessWithTokenW));
  return g_getProcAddress(module, name);
}

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TEST_F(ChildrenTest, AProgramForTheDesktopUserIsNeverStartedWithTheInstallersOwnToken) {
  // Whatever keeps the desktop user's token from being used, the program is
  // not started: none of these may fall back to the installer's (elevated)
  // token. The last case shows the recorder does run when the token can be
  // used, so the others could fail.
  const std::wstring program = kUserFolder + L"\\desktop-program.exe";
  ASSERT_TRUE(PlaceRecorder(program));
  const std::wstring shellCopy = kUserFolder + L"\\shell.exe";
  ASSERT_TRUE(CopyFileW(Helper().c_str(), shellCopy.c_str(), FALSE));
  enum class Shell { kNone, kThisProcess, kOther };
  enum class Fault { kNone, kTokenUnreadable, kStartWithTokenFails };
  struct Case {
    const char* name;
    Shell shell;
    Fault fault;
    bool started;
    const char* why;
  } cases[] = {
      {"no shell window", Shell::kNone, Fault::kNone, false, "no shell window on the desktop"},
      {"the shell is this process", Shell::kThisProcess, Fault::kNone, false, "the shell window is the installer's own"},
      {"the shell's token is unreadable", Shell::kOther, Fault::kTokenUnreadable, false,
       "the shell's token cannot be read"},
      {"CreateProcessWithTokenW fails", Shell::kOther, Fault::kStartWithTokenFails, false,
       "the program could not be started with the shell's token"},
      {"the shell's token is usable", Shell::kOther, Fault::kNone, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW((program + L".txt").c_str());
    HelperProcess shell;
    HWND ownShell = nullptr;
    if (c.shell == Shell::kOther) {
      ASSERT_TRUE(shell.Start(shellCopy, L"--shell", L"Corvane test shell")) << "no shell window can be set here";
    } else if (c.shell == Shell::kThisProcess) {
      WNDCLASSW windowClass = {};
      windowClass.lpfnWndProc = PlainWindowProc;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.lpszClassName = L"CorvaneOwnShell";
      RegisterClassW(&windowClass);
      ownShell = CreateWindowExW(0, windowClass.lpszClassName, L"own shell", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
      using SetShellWindowFn = BOOL(WINAPI*)(HWND);
      auto setShell = reinterpret_cast<SetShellWindowFn>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
      ASSERT_TRUE(ownShell && setShell && setShell(ownShell));
    }
    if (c.fault == Fault::kTokenUnreadable) {
      g_openProcessToken = reinterpret_cast<decltype(&OpenProcessToken)>(corvane::wintest::PatchImport(
          "advapi32.dll", "OpenProcessToken", reinterpret_cast<void*>(&RefusingOpenProcessToken)));
      ASSERT_NE(g_openProcessToken, nullptr);
    } else if (c.fault == Fault::kStartWithTokenFails) {
      g_getProcAddress = reinterpret_cast<decltype(&GetProcAddress)>(corvane::wintest::PatchImport(
          "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&GetProcAddressWithoutTokenStart)));
      ASSERT_NE(g_getProcAddress, nullptr);
    }

    const corvane::DesktopStart start =
        corvane::StartForDesktopUser(program, L"\"" + program + L"\" /desktop", kUserFolder, SW_HIDE);

    if (c.fault == Fault::kTokenUnreadable)
      corvane::wintest::PatchImport("advapi32.dll", "OpenProcessToken", reinterpret_cast<void*>(g_openProcessToken));
    if (c.fault == Fault::kStartWithTokenFails)
      corvane::wintest::PatchImport("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(g_getProcAddress));
    EXPECT_EQ(start.started, c.started);
    EXPECT_EQ(std::string(start.why), c.why);
    EXPECT_EQ(ReadRecord(program, c.started ? 20000 : 3000).present, c.started);
    if (ownShell) DestroyWindow(ownShell);
    shell.Stop();
  }
  DeleteFileW(program.c_str());
  DeleteFileW((program + L".txt").c_str());
}

TEST_F(ChildrenTest, TheBrowserIsTheRegisteredProgramNeverOneFoundByItsBareName) {
  // The machine's registration names Internet Explorer; a program of that
  // name planted in the installer's current folder is never started.
  const std::wstring browser = L"C:\\Corvane Browser\\iexplore.exe";
  const std::wstring planted = kUserFolder + L"\\iexplore.exe";
  ASSERT_TRUE(PlaceRecorder(browser));
  ASSERT_TRUE(PlaceRecorder(planted));
  const wchar_t* appPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, appPaths, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  std::vector<BYTE> saved(2048);
  DWORD savedSize = static_cast<DWORD>(saved.size()), savedType = 0;
  const bool hadValue =
      RegQueryValueExW(key, nullptr, nullptr, &savedType, saved.data(), &savedSize) == ERROR_SUCCESS;
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(browser.c_str()),
                           static_cast<DWORD>((browser.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);

  // The page opens for the desktop's user: a shell on the desktop gives the
  // token.
  HelperProcess shell;
  const std::wstring shellCopy = kUserFolder + L"\\shell.exe";
  ASSERT_TRUE(CopyFileW(Helper().c_str(), shellCopy.c_str(), FALSE));
  ASSERT_TRUE(shell.Start(shellCopy, L"--shell", L"Corvane test shell")) << "no shell window can be set here";
  const wchar_t* url = L"https://ebank.selmontbank.com.example/";
  InFolder(kUserFolder, [&] { EXPECT_EQ(corvane::engine::OpenUrl(url), 1); });
  const Record record = ReadRecord(browser);
  ASSERT_TRUE(record.present) << "the registered browser did not run";
  EXPECT_EQ(WithoutSlash(record.directory), "C:\\Corvane Browser");
  EXPECT_EQ(record.commandLine, "\"C:\\Corvane Browser\\iexplore.exe\" \"https://ebank.selmontbank.com.example/\"");
  EXPECT_FALSE(ReadRecord(planted, 2000).present) << "the program planted in the current folder ran";
  EXPECT_EQ(CountLog(Log().Take(), 2, "Not started"), 0);

  // Registered as a program that is not there: nothing is started.
  const std::wstring missing = L"%SystemDrive%\\Corvane No Browser\\iexplore.exe";
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                           static_cast<DWORD>((missing.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  DeleteFileW((planted + L".txt").c_str());
  InFolder(kUserFolder, [&] { EXPECT_EQ(corvane::engine::OpenUrl(url), 0); });
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::OpenUrl()->Failed launch iexplore.exe. Last error: 2."), 1);
  EXPECT_FALSE(ReadRecord(planted, 2000).present);

  shell.Stop();
  if (hadValue)
    RegSetValueExW(key, nullptr, 0, savedType, saved.data(), savedSize);
  else
    RegDeleteValueW(key, nullptr);
  RegCloseKey(key);
}

TEST_F(ChildrenTest, AnOlderProductsUninstallCommandMustNameAnExistingProgramByItsFullPath) {
  const std::wstring code = L"{8C3D1F0A-52B7-4E6C-9D41-7A0B2C5E9F63}";  // IDS_OLD_PRODUCT_CODE
  const std::wstring entry = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code;
  // Installed programs live below Program Files (or the Windows directory);
  // one elsewhere, or reached through a link, may be the user's.
  const std::wstring uninstaller = L"C:\\Program Files\\Corvane Old Product\\uninst.exe";
  const std::wstring outside = L"C:\\Corvane Old Product\\uninst.exe";
  const std::wstring linked = L"C:\\Program Files\\Corvane Linked Product";
  const std::wstring planted = kUserFolder + L"\\uninst.exe";
  ASSERT_TRUE(PlaceRecorder(uninstaller));
  ASSERT_TRUE(PlaceRecorder(outside));
  ASSERT_TRUE(PlaceRecorder(planted));
  RemoveDirectoryW(linked.c_str());
  ASSERT_TRUE(corvane::wintest::MakeDirectoryLink(linked, L"C:\\Corvane Old Product"));
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t version[] = L"1.8.0.0";
  RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof version);

  struct Case {
    const wchar_t* value;
    DWORD type;
    bool runs;                 // the recorder at `uninstaller` runs
    const char* commandLine;   // ... with this command line
  } cases[] = {
      {L"\"C:\\Program Files\\Corvane Old Product\\uninst.exe\" /x", REG_SZ, true,
       "\"C:\\Program Files\\Corvane Old Product\\uninst.exe\" /x"},
      {L"C:\\Program Files\\Corvane Old Product\\uninst.exe", REG_SZ, true,
       "\"C:\\Program Files\\Corvane Old Product\\uninst.exe\""},
      {L"%SystemDrive%\\Program Files\\Corvane Old Product\\uninst.exe", REG_EXPAND_SZ, true,
       "\"C:\\Program Files\\Corvane Old Product\\uninst.exe\""},
      {L"uninst.exe", REG_SZ, false, ""},                                    // a bare name
      {L"\"uninst.exe\" /x", REG_SZ, false, ""},
      {L"\\Program Files\\Corvane Old Product\\uninst.exe", REG_SZ, false, ""},  // no drive
      {L"C:\\Program Files\\Corvane Old Product\\absent.exe", REG_SZ, false, ""},  // no such program
      {L"C:\\Program Files\\Corvane Old Product", REG_SZ, false, ""},              // a folder
      {L"C:\\Corvane Old Product\\uninst.exe", REG_SZ, false, ""},  // outside Program Files and Windows
      {L"C:\\Program Files\\..\\Corvane Old Product\\uninst.exe", REG_SZ, false, ""},  // ... by a way round
      {L"C:\\Program Files\\Corvane Linked Product\\uninst.exe", REG_SZ, false, ""},  // through a link
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.value));
    RegSetValueExW(key, L"UninstallString", 0, c.type, reinterpret_cast<const BYTE*>(c.value),
                   static_cast<DWORD>((wcslen(c.value) + 1) * sizeof(wchar_t)));
    DeleteFileW((uninstaller + L".txt").c_str());
    DeleteFileW((planted + L".txt").c_str());
    Log().Take();
    CEnviromentChecker checker(*corvane::CUIConfig::GetInstance());
    // It is still registered afterwards (the recorder removes nothing).
    InFolder(kUserFolder, [&] { EXPECT_EQ(checker.RemoveOldProduct(), 0); });
    const Record record = ReadRecord(uninstaller, c.runs ? 20000 : 1000);
    EXPECT_EQ(record.present, c.runs);
    if (c.runs) {
      EXPECT_EQ(WithoutSlash(record.directory), "C:\\Program Files\\Corvane Old Product");
      EXPECT_EQ(record.commandLine, c.commandLine);
    }
    EXPECT_FALSE(ReadRecord(planted, 500).present) << "a program of the current folder ran";
    EXPECT_FALSE(ReadRecord(outside, 500).present) << "a program outside Program Files ran";
    bool refused = false;
    for (const corvane::LogRecord& r : Log().Take())
      refused = refused || (r.level == 3 && r.source == ".\\EnviromentChecker" &&
                            r.text.find("CEnviromentChecker::RemoveOldProduct()->Refused the uninstall command") == 0);
    EXPECT_EQ(refused, !c.runs);
  }
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
  RemoveDirectoryW(linked.c_str());
}
