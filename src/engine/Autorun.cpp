// How the manager tool starts by itself: values under the machine's Run key,
// a scheduled task that starts it every minute while the user is logged on,
// and its start at the end of installation. Also the bank's web page, opened
// when the wizard closes after a successful installation.
#include <windows.h>
#include <mstask.h>
#include <shellapi.h>

#include <string>

#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "support/Log.h"
#include "util/LogText.h"
#include "util/ScopedCom.h"
#include "util/ScopedProcessInformation.h"
#include "util/ScopedRegKey.h"

using namespace corvane;
using namespace corvane::engine;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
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
    if (name.empty() || SetRegString(key.Get(), name.c_str(), data) != ERROR_SUCCESS) return 2;
  }
  const std::wstring name = TableText(L"IDS_AUTO_RUN_NAME_MAN_TOOL", 260);
  const std::wstring data =
      L"\"" + programFilesDir + TableText(L"IDS_PATH_MANAGER_TOOL", 260) + L"\" " + kAutoRunArguments;
  ScopedRegKey key;
  if (!OpenRunKey(key)) return 1;
  if (name.empty() || SetRegString(key.Get(), name.c_str(), data) != ERROR_SUCCESS) return 2;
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
  if (!::GetUserNameW(user, &userLength)) user[0] = L'\0';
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

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  ScopedProcessInformation process;
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        process.Receive())) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  return 1;  // not waited for
}

int CPackageExecutor::OpenUrl(const wchar_t* url) {
  // The address travels as one quoted argument; one that would end the
  // quotation early is not passed on.
  const bool acceptable = url && *url && !wcschr(url, L'"');
  HINSTANCE result = nullptr;
  if (acceptable) {
    const std::wstring parameter = L"\"" + std::wstring(url) + L"\"";
    result = ::ShellExecuteW(nullptr, L"open", L"iexplore", parameter.c_str(), nullptr, SW_SHOWNORMAL);
  } else {
    ::SetLastError(ERROR_INVALID_PARAMETER);
  }
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::OpenUrl()->Failed launch iexplore.exe. Last error: %d.",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  return 1;
}

int CPackageExecutor::OpenUrlWhenInstalled() {
  if (TableSwitch(L"OpenUrlWhenInstalled", 0) & 1) OpenUrl(TableText(L"IDS_URL", 1024).c_str());
  return 1;
}
