// Ending one process by id, for the kill dialog.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/Log.h"
#include "util/OsUtil.h"
#include "util/ProcessApi.h"
#include "util/ScopedHandle.h"

namespace corvane {

namespace {

constexpr const char* kSource = ".\\Utils";
constexpr DWORD kProcessIdCapacity = 1024;

// Ends every Internet Explorer process: it keeps the product's add-ins loaded
// in tab processes that the user cannot tell apart. Each is opened once,
// checked and ended through that handle; service, system, session-0,
// critical and protected processes are left alone.
void EndInternetExplorer(const std::vector<DWORD>& ids, DWORD except) {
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
    WriteLog(kLogInfo, kSource, __LINE__, "OsUtil::KillProcess()->Kill process, pid = %d.", static_cast<int>(id));
    if (HWND window = FindProcessTopWindow(id)) {
      ::PostMessageW(window, WM_CLOSE, 0, 0);
      ::Sleep(500);
    }
    if (!::TerminateProcess(process.Get(), 0)) {
      WriteLog(kLogError, kSource, __LINE__,
               "OsUtil::KillProcess()->Failed to terminate process, pid = %d, last error: %d", static_cast<int>(id),
               static_cast<int>(::GetLastError()));
    }
    ::WaitForSingleObject(process.Get(), 3000);
  }
}

// Internet Explorer first (see above); false when the process list cannot
// be read.
bool EndInternetExplorerFirst(DWORD except) {
  EnablePrivilege(L"SeDebugPrivilege", 1);
  std::vector<DWORD> ids(kProcessIdCapacity);
  DWORD bytes = 0;
  if (!ProcessApi::EnumAllProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return false;
  ids.resize(bytes / sizeof(DWORD));
  EndInternetExplorer(ids, except);
  return true;
}

// Asks the process to close through its window, then terminates it, through
// the one handle it was opened with.
int EndThroughHandle(HANDLE process, DWORD pid) {
  if (HWND window = FindProcessTopWindow(pid)) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process, 500) == WAIT_OBJECT_0) return 1;
  }
  const BOOL terminated = ::TerminateProcess(process, 0);
  if (::WaitForSingleObject(process, 500) == WAIT_OBJECT_0) return 1;
  return terminated ? 1 : 0;
}

}  // namespace

namespace OsUtil {

int KillProcess(DWORD pid) {
  if (!EndInternetExplorerFirst(pid)) return 0;
  ScopedHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return 0;
  return EndThroughHandle(process.Get(), pid);
}

int KillOpenedProcess(HANDLE process, DWORD pid) {
  if (!process || !EndInternetExplorerFirst(pid)) return 0;
  return EndThroughHandle(process, pid);
}

}  // namespace OsUtil

}  // namespace corvane
