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
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/RegistryAccess.h"
#include "engine/StepSupport.h"
#include "util/DesktopUser.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedCom.h"
#include "util/ScopedHandle.h"
#include "util/ScopedProcessInformation.h"
#include "util/ScopedRegKey.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

constexpr wchar_t kAutoRunArguments[] = L"/RunMode AutoRun";
constexpr size_t kCommandLineCapacity = 520;

const RegistryPlace kRun{HKEY_LOCAL_MACHINE, kRunKey, 0};

// The Run key in this process's own registry view exists.
bool RunKeyThere() { return RegistryKeyExists(kRun); }

// The task scheduler of this machine; empty when it cannot be reached.
ScopedComPtr<ITaskScheduler> Scheduler() {
  ScopedComPtr<ITaskScheduler> scheduler;
  if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                scheduler.ReceiveVoid())))
    scheduler.Reset();
  return scheduler;
}

// A task's program and parameters; false when there is no such task.
bool ReadTask(const wchar_t* taskName, std::wstring* application, std::wstring* parameters) {
  ScopedComInit com;
  if (!com.usable()) return false;
  ScopedComPtr<ITaskScheduler> scheduler = Scheduler();
  if (!scheduler) return false;
  ScopedComPtr<ITask> task;
  if (FAILED(scheduler->Activate(taskName, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive())))) return false;
  LPWSTR text = nullptr;
  if (SUCCEEDED(task->GetApplicationName(&text)) && text) {
    *application = text;
    ::CoTaskMemFree(text);
  }
  text = nullptr;
  if (SUCCEEDED(task->GetParameters(&text)) && text) {
    *parameters = text;
    ::CoTaskMemFree(text);
  }
  return true;
}

// The scheduler service reads a job file whenever it changes (and updates
// it whenever the task runs), holding it without sharing while it does: a
// save or a deletion that meets it waits and tries again, for a few seconds
// (a loaded machine reads slowly).
template <typename Call>
HRESULT WhileInUse(const char* doing, Call call) {
  constexpr int kTries = 10;
  for (int attempt = 1;; ++attempt) {
    const HRESULT hr = call();
    const bool inUse = hr == HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION) || hr == HRESULT_FROM_WIN32(ERROR_LOCK_VIOLATION);
    if (!inUse || attempt == kTries) return hr;
    WriteLog(kLogWarning, kSource, __LINE__,
             "CPackageExecutor::SetAutoRunTask()->The task's file is in use, %s it again (try %d of %d).", doing,
             attempt + 1, kTries);
    ::Sleep(500);
  }
}

// Deletes the task. Success also when there was none.
Status DeleteTask(const wchar_t* taskName) {
  const std::string what = "the scheduled task " + ToLogText(taskName);
  ScopedComInit com;
  if (!com.usable()) return Status::Failed(what, ERROR_NOT_READY);
  ScopedComPtr<ITaskScheduler> scheduler = Scheduler();
  if (!scheduler) return Status::Failed(what, ERROR_SERVICE_NOT_ACTIVE);
  const HRESULT hr = WhileInUse("deleting", [&] { return scheduler->Delete(taskName); });
  if (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
    return Status::Ok();
  return Status::Failed(what, static_cast<DWORD>(hr));
}

// Creates the task anew: `application` with `parameters` every minute around
// the clock while the user is logged on, for this user.
Status CreateTask(const wchar_t* taskName, const std::wstring& application, const std::wstring& parameters) {
  const std::string what = "the scheduled task " + ToLogText(taskName);
  ScopedComInit com;
  if (!com.usable()) return Status::Failed(what, ERROR_NOT_READY);
  ScopedComPtr<ITaskScheduler> scheduler = Scheduler();
  if (!scheduler) return Status::Failed(what, ERROR_SERVICE_NOT_ACTIVE);
  HRESULT hr = WhileInUse("deleting", [&] { return scheduler->Delete(taskName); });
  ScopedComPtr<ITask> task;
  hr = scheduler->NewWorkItem(taskName, CLSID_CTask, IID_ITask, reinterpret_cast<IUnknown**>(task.Receive()));
  scheduler.Reset();
  if (FAILED(hr)) return Status::Failed(what, static_cast<DWORD>(hr));

  DWORD flags = 0;
  if (FAILED(hr = task->GetFlags(&flags))) return Status::Failed(what, static_cast<DWORD>(hr));
  if (FAILED(hr = task->SetFlags(flags | TASK_FLAG_RUN_ONLY_IF_LOGGED_ON)))
    return Status::Failed(what, static_cast<DWORD>(hr));
  if (FAILED(hr = task->SetApplicationName(application.c_str()))) return Status::Failed(what, static_cast<DWORD>(hr));
  if (FAILED(hr = task->SetParameters(parameters.c_str()))) return Status::Failed(what, static_cast<DWORD>(hr));
  wchar_t user[260] = {};
  DWORD userLength = 260;
  // An empty account name would make the task run as LocalSystem, the
  // manager tool elevated on the user's desktop every minute: no task then.
  if (!::GetUserNameW(user, &userLength) || !user[0]) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::SetAutoRunTask()->Failed to get the user name, last error: %d. No task is created.",
             static_cast<int>(error));
    return Status::Failed(what, error ? error : ERROR_NO_SUCH_USER);
  }
  if (FAILED(hr = task->SetAccountInformation(user, nullptr))) return Status::Failed(what, static_cast<DWORD>(hr));

  ScopedComPtr<ITaskTrigger> trigger;
  WORD triggerIndex = 0;
  if (FAILED(hr = task->CreateTrigger(&triggerIndex, trigger.Receive())))
    return Status::Failed(what, static_cast<DWORD>(hr));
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
  if (FAILED(hr = trigger->SetTrigger(&when))) return Status::Failed(what, static_cast<DWORD>(hr));

  ScopedComPtr<IPersistFile> file;
  if (FAILED(hr = task.As(IID_IPersistFile, file))) return Status::Failed(what, static_cast<DWORD>(hr));
  hr = WhileInUse("saving", [&] { return file->Save(nullptr, TRUE); });
  if (FAILED(hr)) return Status::Failed(what, static_cast<DWORD>(hr));
  return Status::Ok();
}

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

Status RunValuesItem::Do(Context& context) {
  const std::wstring& programFilesDir = context.programFilesDir;
  if (!RunKeyThere()) return Status::Failed("the key " + ToLogText(kRun.Name()), ERROR_FILE_NOT_FOUND);
  RegistryWriter run(kRun, &journal());
  Status status;
  if (context.Switch(L"AutoRunCompatible", 0) != 0) {
    const std::wstring name = context.Text(L"IDS_AUTO_RUN_COMPATIBLE");
    const std::wstring data = L"\"" + programFilesDir + context.Text(L"IDS_PATH_FAKE_BACK_STAGE") + L"\"";
    // A value without a name would be the Run key's default value.
    if (name.empty())
      status.Also(Status::Failed("the text IDS_AUTO_RUN_COMPATIBLE", ERROR_NOT_FOUND));
    else
      status.Also(run.SetString(name.c_str(), data));
  }
  const std::wstring name = context.Text(L"IDS_AUTO_RUN_NAME_MAN_TOOL");
  const std::wstring data =
      L"\"" + programFilesDir + context.Text(L"IDS_PATH_MANAGER_TOOL") + L"\" " + kAutoRunArguments;
  if (name.empty())
    status.Also(Status::Failed("the text IDS_AUTO_RUN_NAME_MAN_TOOL", ERROR_NOT_FOUND));
  else
    status.Also(run.SetString(name.c_str(), data));
  return status;
}

Status RemoveRunValues(Context& context) {
  if (!RunKeyThere()) return Status::Ok();
  Status status;
  // Every non-zero setting wrote the second program's value, so every one
  // removes it; otherwise it would start a deleted program at each logon.
  if (context.Switch(L"AutoRunCompatible", 0) != 0) {
    const std::wstring name = context.Text(L"IDS_AUTO_RUN_COMPATIBLE");
    if (!name.empty()) status.Also(DeleteRegistryValue(kRun, name.c_str()));
  }
  const std::wstring name = context.Text(L"IDS_AUTO_RUN_NAME_MAN_TOOL");
  if (!name.empty()) status.Also(DeleteRegistryValue(kRun, name.c_str()));
  return status;
}

Status AutorunTaskRemovalItem::Do(Context&) {
  std::wstring application, parameters;
  const bool there = ReadTask(kAutoRunTaskName, &application, &parameters);
  const Status status = DeleteTask(kAutoRunTaskName);
  // It comes back as it was when the run is undone.
  if (there && status.ok())
    journal().Record([application, parameters]() { return CreateTask(kAutoRunTaskName, application, parameters); });
  return status;
}

Status AutorunTaskItem::Do(Context& context) {
  const std::wstring application = context.programFilesDir + context.Text(L"IDS_PATH_MANAGER_TOOL");
  // A task of the same name that was there (a run that stopped before
  // deleting it) comes back as it was; otherwise the new one goes.
  std::wstring before, beforeParameters;
  const bool there = ReadTask(kAutoRunTaskName, &before, &beforeParameters);
  const Status status = CreateTask(kAutoRunTaskName, application, kAutoRunArguments);
  journal().Record([there, before, beforeParameters]() {
    return there ? CreateTask(kAutoRunTaskName, before, beforeParameters) : DeleteTask(kAutoRunTaskName);
  });
  return status;
}

namespace {

// The manager tool's command line; false (logged) when it does not fit.
bool ManagerCommandLine(const std::wstring& tool, std::wstring* commandLine) {
  wchar_t line[kCommandLineCapacity] = {};
  // A command line that does not fit is not started cut short.
  const int length = _snwprintf(line, kCommandLineCapacity, L"\"%ls\" %ls", tool.c_str(), kAutoRunArguments);
  const bool fits = length >= 0 && static_cast<size_t>(length) < kCommandLineCapacity;
  if (!fits) line[kCommandLineCapacity - 1] = L'\0';
  WriteLog(kLogInfo, kSource, __LINE__,
           "Quit CPackageExecutor::StartAppAfterInstallation(), Create process, command line: %s.",
           ToLogText(line).c_str());
  if (!fits) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    return false;
  }
  *commandLine = line;
  return true;
}

}  // namespace

Status StartManagerItem::Do(Context& context) {
  const std::wstring tool = context.programFilesDir + context.Text(L"IDS_PATH_MANAGER_TOOL");
  const std::string what = "the manager tool " + ToLogText(tool);
  std::wstring commandLine;
  if (!ManagerCommandLine(tool, &commandLine)) return Status::Failed(what, ERROR_FILENAME_EXCED_RANGE);

  // The tool acts for the desktop's user: it runs with that user's own
  // token, from its own folder, or not at all (it starts at the user's next
  // logon through the Run value and the task).
  const DesktopStart start = StartForDesktopUser(tool, commandLine, FolderOf(tool), SW_HIDE);
  if (!start.started) {
    if (start.error != 0) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::StartAppAfterInstallation->Failed to call CreateProcess, last error: %d.",
               static_cast<int>(start.error));
    }
    WriteLog(kLogWarning, kSource, __LINE__,
             "CPackageExecutor::StartAppAfterInstallation()->Not started: no token of the desktop's user (%s); the "
             "tool starts at the user's next logon.",
             start.why);
    return Status::Failed(what, start.error ? start.error : ERROR_NO_TOKEN);
  }
  return Status::Ok();  // not waited for
}

Status StartManagerItem::Undo(Context& context) {
  // A run undone after the start: the tool of a product that is taken away
  // again is ended.
  const std::wstring tool = context.programFilesDir + context.Text(L"IDS_PATH_MANAGER_TOOL");
  EndProgramsRunning(context, tool.c_str());
  return Status::Ok();
}

int OpenUrl(const wchar_t* url) {
  // The address travels as one quoted argument; one that would end the
  // quotation early is not passed on.
  const bool acceptable = url && *url && !wcschr(url, L'"');
  DesktopStart start;
  if (acceptable) {
    // The bank's page opens for the desktop's user: with that user's own
    // token, or not at all; never by a program's bare name.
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
    if (*start.why) {
      WriteLog(kLogWarning, kSource, __LINE__,
               "CPackageExecutor::OpenUrl()->Not started: no token of the desktop's user (%s).", start.why);
    }
    return 0;
  }
  return 1;
}

void OpenBankPageWhenInstalled(Context& context) {
  if (context.Switch(L"OpenUrlWhenInstalled", 0) & 1) OpenUrl(context.Text(L"IDS_URL").c_str());
}

}  // namespace corvane::engine
