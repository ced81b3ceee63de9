// How the manager tool starts by itself: values under the machine's Run key,
// a scheduled task that starts it every minute while the user is logged on,
// and its start at the end of installation. Also the bank's web page, opened
// when the wizard closes after a successful installation.
#include <windows.h>
#include <mstask.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "base/Log.h"
#include "base/Product.h"
#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "util/DesktopUser.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedCom.h"
#include "util/ScopedProcessInformation.h"
#include "util/ScopedRegKey.h"

using namespace corvane;
using namespace corvane::engine;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";

constexpr wchar_t kAutoRunArguments[] = L"/RunMode AutoRun";
constexpr size_t kCommandLineCapacity = 520;

// The Run key in this process's own registry view.
bool OpenRunKey(ScopedRegKey& key) {
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.Receive()) ==
         ERROR_SUCCESS;
}

}  // namespace

int CPackageExecutor::SetAutoRunRegistry() {
  if (TableSwitch(L"AutoRunCompatible", 0) != 0) {
    const std::wstring name = TableText(L"IDS_AUTO_RUN_COMPATIBLE", 260);
    const std::wstring data = L"\"" + programFilesDir + TableText(L"IDS_PATH_FAKE_BACK_STAGE", 260) + L"\"";
    ScopedRegKey key;
    if (!OpenRunKey(key)) return 1;
    // A value without a name would be the Run key's default value.
    if (name.empty() ||
        SetRegString(key.Get(), RegKeyName(HKEY_LOCAL_MACHINE, kRunKey), name.c_str(), data) != ERROR_SUCCESS)
      return 2;
  }
  const std::wstring name = TableText(L"IDS_AUTO_RUN_NAME_MAN_TOOL", 260);
  const std::wstring data =
      L"\"" + programFilesDir + TableText(L"IDS_PATH_MANAGER_TOOL", 260) + L"\" " + kAutoRunArguments;
  ScopedRegKey key;
  if (!OpenRunKey(key)) return 1;
  if (name.empty() ||
      SetRegString(key.Get(), RegKeyName(HKEY_LOCAL_MACHINE, kRunKey), name.c_str(), data) != ERROR_SUCCESS)
    return 2;
  return 0;
}

int CPackageExecutor::RemoveAutoRunRegistry() {
  ScopedRegKey key;
  if (!OpenRunKey(key)) return 1;
  // Every non-zero setting wrote the second program's value, so every one
  // removes it; otherwise it would start a deleted program at each logon.
  if (TableSwitch(L"AutoRunCompatible", 0) != 0) {
    const std::wstring name = TableText(L"IDS_AUTO_RUN_COMPATIBLE", 260);
    if (!name.empty()) ::RegDeleteValueW(key.Get(), name.c_str());
  }
  const std::wstring name = TableText(L"IDS_AUTO_RUN_NAME_MAN_TOOL", 260);
  if (!name.empty()) ::RegDeleteValueW(key.Get(), name.c_str());
  return 0;
}

int CPackageExecutor::SetAutoRunTask(bool create, const wchar_t* taskName) {
  if (!taskName || !*taskName) return 0;
  ScopedComInit com;
  if (!com.usable()) return 0;
  ScopedComPtr<ITaskScheduler> scheduler;
  HRESULT hr = ::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                  scheduler.ReceiveVoid());
  if (FAILED(hr)) return 0;

  hr = scheduler->Delete(taskName);
  if (!create) return SUCCEEDED(hr) ? 1 : 0;

  ScopedComPtr<ITask> task;
  hr = scheduler->NewWorkItem(taskName, CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()));
  scheduler.Reset();
  if (FAILED(hr)) return 0;

  DWORD flags = 0;
  if (FAILED(hr = task->GetFlags(&flags))) return 0;
  if (FAILED(hr = task->SetFlags(flags | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON))) return 0;
  const std::wstring application = programFilesDir + TableText(L"IDS_PATH_MANAGER_TOOL", 260);
  if (FAILED(hr = task->SetApplicationName(application.c_str()))) return 0;
  if (FAILED(hr = task->SetParameters(kAutoRunArguments))) return 0;
  wchar_t user[260] = {};
  DWORD userLength = 260;
  // An empty account name would make the task run as LocalSystem, the
  // manager tool elevated on the user's desktop every minute: no task then.
  if (!::GetUserNameW(user, &userLength) || !user[0]) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::SetAutoRunTask()->Failed to get the user name, last error: %d. No task is created.",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  if (FAILED(hr = task->SetAccountInformation(user, nullptr))) return 0;

  ScopedComPtr<ITaskTrigger> trigger;
  WORD triggerIndex = 0;
  if (FAILED(hr = task->CreateTrigger(&triggerIndex, trigger.Receive()))) return 0;
  // Every minute around the clock, from today on, while the user is logged on.
  SYSTEMTIME today = {};
  ::GetLocalTime(&today);
  TASK_TRIGGER when = {};
  when.cbTriggerSize = sizeof when;
  when.wBeginYear = today.wYear;
  when.wBeginMonth = today.wMonth;
  when.wBeginDay = today.wDay;
  when.wStartHour = 0;
  when.wStartMinute = 1;
  when.MinutesDuration = 1440;
  when.MinutesInterval = 1;
  when.rgFlags = 0;
  when.TriggerType = TASK_TIME_TRIGGER_DAILY;
  when.Type.Daily.DaysInterval = 1;
  if (FAILED(hr = trigger->SetTrigger(&when))) return 0;

  ScopedComPtr<IPersistFile> file;
  if (FAILED(hr = task.As(IID_IPersistFile, file))) return 0;
  hr = file->Save(nullptr, TRUE);
  return SUCCEEDED(hr) ? 1 : 0;
}

int CPackageExecutor::StartAppAfterInstallation() {
  const std::wstring tool = programFilesDir + TableText(L"IDS_PATH_MANAGER_TOOL", 260);
  wchar_t commandLine[kCommandLineCapacity] = {};
  // A command line that does not fit is not started cut short.
  const int length = _snwprintf(commandLine, kCommandLineCapacity, L"\"%ls\" %ls", tool.c_str(), kAutoRunArguments);
  const bool fits = length >= 0 && static_cast<size_t>(length) < kCommandLineCapacity;
  if (!fits) commandLine[kCommandLineCapacity - 1] = L'\0';
  const std::string shown = ToLogText(commandLine);
  WriteLog(kLogInfo, kSource, __LINE__,
           "Quit CPackageExecutor::StartAppAfterInstallation(), Create process, command line: %s.", shown.c_str());
  if (!fits) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    return 0;
  }

  // The tool acts for the desktop's user: it runs with that user's own
  // token where there is one, from its own folder.
  const DesktopStart start = StartForDesktopUser(tool, commandLine, FolderOf(tool), SW_HIDE);
  if (!start.started) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(start.error));
    return 0;
  }
  if (!start.desktopUser) {
    WriteLog(kLogWarning, kSource, __LINE__,
             "CPackageExecutor::StartAppAfterInstallation()->Started with the installer's rights: no token of the "
             "desktop's user (%s).",
             start.why);
  }
  return 1;  // not waited for
}

namespace {

// Internet Explorer's program as the machine registers it (App Paths, in
// this process's registry view, expanded from the system's environment),
// else in its usual folder; empty when neither names an existing program.
// Never looked up by its bare name: the search would go through the current
// folder and the user's PATH.
std::wstring InternetExplorerPath() {
  std::wstring path;
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE", 0,
                      KEY_QUERY_VALUE, key.Receive()) == ERROR_SUCCESS) {
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(key.Get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      path = type == REG_EXPAND_SZ ? ExpandFromSystemEnvironment(value) : std::wstring(value);
      if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
    }
  }
  if (path.empty()) {
    wchar_t programFiles[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, programFiles) == S_OK)
      path = std::wstring(programFiles) + L"\\Internet Explorer\\iexplore.exe";
  }
  const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
  const bool absolute = path.size() > 3 && path[1] == L':' && path[2] == L'\\';
  if (!absolute || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return std::wstring();
  }
  return path;
}

}  // namespace

int CPackageExecutor::OpenUrl(const wchar_t* url) {
  // The address travels as one quoted argument; one that would end the
  // quotation early is not passed on.
  const bool acceptable = url && *url && !wcschr(url, L'"');
  DesktopStart start;
  if (acceptable) {
    // The bank's page opens for the desktop's user: with that user's own
    // token where there is one, never by a program's bare name.
    const std::wstring browser = InternetExplorerPath();
    if (!browser.empty()) {
      const std::wstring commandLine = L"\"" + browser + L"\" \"" + std::wstring(url) + L"\"";
      start = StartForDesktopUser(browser, commandLine, FolderOf(browser), SW_SHOWNORMAL);
    } else {
      start.error = ::GetLastError();
    }
  } else {
    start.error = ERROR_INVALID_PARAMETER;
  }
  if (!start.started) {
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::OpenUrl()->Failed launch iexplore.exe. Last error: %d.",
             static_cast<int>(start.error));
    return 0;
  }
  if (!start.desktopUser) {
    WriteLog(kLogWarning, kSource, __LINE__,
             "CPackageExecutor::OpenUrl()->Started with the installer's rights: no token of the desktop's user (%s).",
             start.why);
  }
  return 1;
}

int CPackageExecutor::OpenUrlWhenInstalled() {
  if (TableSwitch(L"OpenUrlWhenInstalled", 0) & 1) OpenUrl(TableText(L"IDS_URL", 1024).c_str());
  return 1;
}
