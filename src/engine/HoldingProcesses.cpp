#include "engine/HoldingProcesses.h"

#include <cwchar>

#include "base/Log.h"
#include "config/InstallConfig.h"
#include "engine/OsProxy.h"
#include "support/CodePageString.h"
#include "util/EndProcess.h"
#include "util/OsUtil.h"
#include "util/ProcessApi.h"
#include "util/ScopedHandle.h"

using namespace corvane;

namespace {

// The records of this policy carry the kill dialog's source name: support
// engineers know the lines about ending programs by it.
constexpr const char* kSource = ".\\DialogKillProcess";

// What the OS proxy may answer at once.
constexpr DWORD kMaxProcesses = 128;
// Rounds of asking again after the processes were ended, and the pause
// between them.
constexpr int kRefreshPasses = 4;
constexpr DWORD kRefreshPauseMs = 400;

// The records about Internet Explorer keep the source and texts they always
// had.
constexpr const char* kInternetExplorerSource = ".\\Utils";

// Ends every Internet Explorer process but `except` (see EndHoldingProcess).
// Each is opened once, checked and ended through that handle. False when the
// process list cannot be read.
bool EndInternetExplorer(DWORD except) {
  EnablePrivilege(L"SeDebugPrivilege", 1);
  std::vector<DWORD> ids;
  if (!ProcessApi::RunningProcessIds(&ids)) return false;
  for (DWORD id : ids) {
    if (id == except) continue;
    ScopedHandle process(
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    wchar_t image[MAX_PATH] = {};
    if (!ProcessApi::ImageFileName(process.Get(), image, MAX_PATH)) continue;
    image[MAX_PATH - 1] = L'\0';
    if (!std::wcsstr(image, L"iexplore.exe")) continue;
    if (IsProtectedProcess(process.Get(), id)) continue;
    WriteLog(kLogInfo, kInternetExplorerSource, __LINE__, "OsUtil::KillProcess()->Kill process, pid = %d.",
             static_cast<int>(id));
    const EndProcessOutcome outcome = EndProcess(process.Get(), id);
    if (outcome.terminateError != 0) {
      WriteLog(kLogError, kInternetExplorerSource, __LINE__,
               "OsUtil::KillProcess()->Failed to terminate process, pid = %d, last error: %d", static_cast<int>(id),
               static_cast<int>(outcome.terminateError));
    }
  }
  return true;
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// The path of process `pid` as the OS proxy reads it (260 characters);
// false when it cannot be read.
bool ProcessPath(DWORD pid, std::wstring* path) {
  wchar_t buffer[MAX_PATH] = {};
  if (COsProxy::GetInstance()->GetProcessPathViaPid(pid, buffer, MAX_PATH) != 0) return false;
  buffer[MAX_PATH - 1] = L'\0';
  *path = buffer;
  return true;
}

}  // namespace

CHoldingProcesses::CHoldingProcesses(const DWORD* ids, DWORD count, const wchar_t* exclude, std::wstring checkedModules)
    : pids(ids ? std::vector<DWORD>(ids, ids + count) : std::vector<DWORD>()),
      pidCount(static_cast<DWORD>(pids.size())),
      excludeList(Lower(exclude ? exclude : L"")),
      modules(std::move(checkedModules)),
      closeSucceeded(0) {
  ::GetSystemTimeAsFileTime(&listedAt);
}

std::vector<CHoldingProcesses::ShownProcess> CHoldingProcesses::ShownProcesses() const {
  std::vector<ShownProcess> shown;
  for (DWORD pid : pids) {
    std::wstring path;
    if (!ProcessPath(pid, &path) || IsProcessExcluded(pid)) continue;
    const size_t slash = path.rfind(L'\\');
    shown.push_back({pid, slash == std::wstring::npos ? path : path.substr(slash + 1)});
  }
  return shown;
}

std::wstring CHoldingProcesses::MatchExcludeList(const std::wstring& path, const std::wstring& list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L'|', start);
    if (end == std::wstring::npos) end = list.size();
    const std::wstring entry = list.substr(start, end - start);
    if (entry.empty()) break;
    const size_t at = path.find(entry);
    if (at != std::wstring::npos && path.size() - at == entry.size() &&
        (at == 0 || path[at - 1] == L'\\' || path[at - 1] == L'/'))
      return entry;
    start = end + 1;
  }
  return std::wstring();
}

int CHoldingProcesses::IsProcessExcluded(DWORD pid) const {
  std::wstring path;
  if (!ProcessPath(pid, &path)) {
    WriteLog(kLogWarning, kSource, __LINE__, "Process excluded! pid = %d", static_cast<int>(pid));
    return 1;
  }
  const bool excluded = !MatchExcludeList(Lower(path), excludeList).empty();
  WriteLog(kLogWarning, kSource, __LINE__, "Process(%d) excluded = %s", static_cast<int>(pid),
           excluded ? "true" : "false");
  return excluded ? 1 : 0;
}

int CHoldingProcesses::AreAllProcessesExcluded() const {
  for (DWORD pid : pids)
    if (!IsProcessExcluded(pid)) return 0;
  return 1;
}

void CHoldingProcesses::RefreshProcessList() {
  if (modules.empty()) return;
  const std::vector<wchar_t> multi = MakeModuleMultiString(modules);
  DWORD ids[kMaxProcesses] = {};
  DWORD count = kMaxProcesses;
  if (COsProxy::GetInstance()->EnumProcessOcupyingModules(multi.data(), ids, &count) != 0) return;
  pids.assign(ids, ids + (count <= kMaxProcesses ? count : kMaxProcesses));
  pidCount = static_cast<DWORD>(pids.size());
  ::GetSystemTimeAsFileTime(&listedAt);
}

int CHoldingProcesses::KillListedProcesses() {
  const DWORD self = ::GetCurrentProcessId();
  EnablePrivilege(L"SeDebugPrivilege", 1);
  for (DWORD pid : pids) {
    // Each process is opened once: checked on that handle and ended through
    // it, so its id cannot come to name another process in between. One
    // that started after the OS proxy listed it is another process under a
    // reused id.
    ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    int protectedProcess = IsProtectedProcess(process.Get(), pid);
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!protectedProcess && (!::GetProcessTimes(process.Get(), &created, &exited, &kernel, &user) ||
                              ::CompareFileTime(&created, &listedAt) > 0)) {
      WriteLog(kLogWarning, kSource, __LINE__, "Process(%d) started after the list was made: not ended.",
               static_cast<int>(pid));
      protectedProcess = 1;
    }
    WriteLog(kLogInfo, kSource, __LINE__, "Process %d, %d, %d", static_cast<int>(pid), 0, protectedProcess);
    // The installer never ends itself (it may hold a product module of its
    // own, the CSP for instance); the modules then stay held and the
    // outcome says so.
    if (protectedProcess || pid == self) continue;
    WriteLog(kLogInfo, kSource, __LINE__, "Kill Process %d", static_cast<int>(pid));
    EndHoldingProcess(process.Get(), pid);
  }
  for (int pass = 0; pass < kRefreshPasses; ++pass) {
    RefreshProcessList();
    if (pidCount == 0 || AreAllProcessesExcluded()) break;
    ::Sleep(kRefreshPauseMs);
  }
  WriteLog(kLogInfo, kSource, __LINE__, "Process Count %d", static_cast<int>(pidCount));
  closeSucceeded = pidCount == 0 || AreAllProcessesExcluded() ? 1 : 0;
  return closeSucceeded;
}

int EndHoldingProcess(HANDLE process, DWORD pid) {
  if (!process || !EndInternetExplorer(pid)) return 0;
  const EndProcessOutcome outcome = EndProcess(process, pid, EndProcessWaits{500, 500});
  return outcome.ended || outcome.terminated ? 1 : 0;
}
