// Closing the product's own programs before its files are replaced or
// removed: every process whose executable is one of them, found by its full
// path, is asked to close and then ended.
#include <windows.h>

#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "util/EndProcess.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ProcessApi.h"
#include "util/ScopedHandle.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

// The executable of an open process: the file of its first module. Empty
// when its modules cannot be read (a 64-bit process seen from this 32-bit
// one, or one that is just starting or ending).
std::wstring ExecutableOf(HANDLE process) {
  HMODULE first = nullptr;
  DWORD needed = 0;
  if (!ProcessApi::EnumModules(process, &first, sizeof first, &needed) || !first) return std::wstring();
  wchar_t name[MAX_PATH] = {};
  const DWORD length = ProcessApi::ModuleFileName(process, first, name, MAX_PATH);
  // A cut name is another path: it matches nothing.
  if (length == 0 || length >= MAX_PATH - 1) return std::wstring();
  return std::wstring(name, length);
}

bool Matches(const std::wstring& executable, const std::wstring& wanted) {
  return !executable.empty() &&
         ::CompareStringOrdinal(executable.c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A running process as one look at the system found it: opened once, for
// the check and for the end, so that its id cannot come to name another
// process in between.
struct RunningProcess {
  DWORD id = 0;
  ScopedHandle handle;     // query, memory read, and (when granted) termination
  bool canEnd = false;     // the handle carries termination rights
  std::wstring executable;
};

// Every process but this one whose executable can be read (no other can
// match), with it. False when the process list cannot be read.
bool LookAtProcesses(std::vector<RunningProcess>* processes) {
  processes->clear();
  // Other users' processes open only with the debug privilege.
  EnablePrivilege(L"SeDebugPrivilege", 1);
  std::vector<DWORD> ids;
  if (!ProcessApi::RunningProcessIds(&ids)) return false;
  const DWORD self = ::GetCurrentProcessId();
  constexpr DWORD kQuery = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
  for (DWORD id : ids) {
    // The installer never ends itself, whatever path it was started from.
    if (id == self) continue;
    RunningProcess process;
    process.id = id;
    process.handle.Reset(::OpenProcess(kQuery | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    process.canEnd = static_cast<bool>(process.handle);
    if (!process.handle) process.handle.Reset(::OpenProcess(kQuery, FALSE, id));
    if (!process.handle) continue;
    process.executable = ExecutableOf(process.handle.Get());
    if (process.executable.empty()) continue;  // matches nothing
    processes->push_back(std::move(process));
  }
  return true;
}

// Ends the processes running `path`, of a list already looked at (null: look now).
// `ended` is set when a process was ended (or asked to close).
int EndProcessesOf(Context& context, const wchar_t* path, std::vector<RunningProcess>* looked, bool* ended) {
  const std::wstring wanted = path ? path : L"";
  WriteLog(kLogInfo, kSource, __LINE__, "Enter CPackageExecutor::KillProcess(%s)...", ToLogText(wanted).c_str());
  EnablePrivilege(L"SeDebugPrivilege", 1);

  std::vector<RunningProcess> own;
  std::vector<RunningProcess>& processes = looked ? *looked : own;
  if (!looked && !LookAtProcesses(&own)) return 0;

  for (RunningProcess& process : processes) {
    if (!process.handle || !Matches(process.executable, wanted)) continue;
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::KillProcess()->Kill process, pid = %d.",
             static_cast<int>(process.id));
    if (!process.canEnd) {
      // It keeps its files; they are replaced at the next restart.
      context.needReboot = true;
      continue;
    }
    if (ended) *ended = true;
    // A program with a window gets the chance to close itself first.
    const EndProcessOutcome outcome = EndProcess(process.handle.Get(), process.id);
    if (outcome.terminateError != 0) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::KillProcess()->Failed to terminate process, pid = %d, last error: %d",
               static_cast<int>(process.id), static_cast<int>(outcome.terminateError));
    }
    process.handle.Reset();  // dealt with
  }
  WriteLog(kLogInfo, kSource, __LINE__, "Exit CPackageExecutor::KillProcess().");
  return 1;
}

}  // namespace

Status CloseProgramsItem::Do(Context& context) {
  const wchar_t* const keys[] = {L"IDS_PATH_MANAGER_TOOL", L"IDS_PATH_UI", L"IDS_PATH_FAKE_BACK_STAGE"};
  std::vector<std::wstring> programs;
  for (const wchar_t* key : keys) programs.push_back(context.programFilesDir + context.Text(key));
  // The browser's native messaging host.
  programs.push_back(context.programFilesDir + kBrowserPluginFolder + kNativeHostFile);

  // One look at the running processes serves the four programs, as long as
  // none of them had to be ended: ending one may start another (a watchdog
  // restarting its program), so the look after an end is a new one.
  std::vector<RunningProcess> processes;
  bool current = false;
  for (const std::wstring& program : programs) {
    bool ended = false;
    if (!current) current = LookAtProcesses(&processes);
    // Without a process list nothing is ended (and nothing logged after the
    // first line), as EndProgramsRunning does.
    EndProcessesOf(context, program.c_str(), current ? &processes : nullptr, &ended);
    if (ended) current = false;
  }
  // A program that could not be ended keeps its files until the restart
  // (needReboot); that is no failure of this item.
  return Status::Ok();
}

int EndProgramsRunning(Context& context, const wchar_t* path) {
  return EndProcessesOf(context, path, nullptr, nullptr);
}

}  // namespace corvane::engine
