// Ending one process by id, for the kill dialog.
#include <windows.h>

#include <cwchar>
#include <vector>

#include "support/Log.h"
#include "util/OsUtil.h"
#include "util/ProcessApi.h"
#include "util/ScopedHandle.h"

namespace corvane {

namespace {

constexpr const char* kSource = ".\\Utils";
constexpr DWORD kProcessIdCapacity = 1024;

// Ends every Internet Explorer process: it keeps the product's add-ins loaded
// in tab processes that the user cannot tell apart.
void EndInternetExplorer(const std::vector<DWORD>& ids) {
  for (DWORD id : ids) {
    wchar_t image[MAX_PATH] = {};
    {
      ScopedHandle query(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id));
      if (!query) continue;
      if (!ProcessApi::ImageFileName(query.Get(), image, MAX_PATH)) continue;
    }
    image[MAX_PATH - 1] = L'\0';
    if (!std::wcsstr(image, L"iexplore.exe")) continue;
    WriteLog(kLogInfo, kSource, __LINE__, "OsUtil::KillProcess()->Kill process, pid = %d.", static_cast<int>(id));
    ScopedHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) continue;
    if (HWND window = FindProcessTopWindow(id)) {
      ::PostMessageW(window, WM_CLOSE, 0, 0);
      ::Sleep(500);
    }
    if (!::TerminateProcess(process.Get(), 0)) {
      WriteLog(kLogError, kSource, __LINE__, "OsUtil::KillProcess()->Failed to terminate process, pid = %d, last error: %d",
               static_cast<int>(id), static_cast<int>(::GetLastError()));
    }
    ::WaitForSingleObject(process.Get(), 3000);
  }
}

}  // namespace

namespace OsUtil {

int KillProcess(DWORD pid) {
  EnablePrivilege(L"SeDebugPrivilege", 1);
  std::vector<DWORD> ids(kProcessIdCapacity);
  DWORD bytes = 0;
  if (!ProcessApi::EnumAllProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return 0;
  ids.resize(bytes / sizeof(DWORD));
  EndInternetExplorer(ids);

  ScopedHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
  if (!process) return 0;
  if (HWND window = FindProcessTopWindow(pid)) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process.Get(), 500) == WAIT_OBJECT_0) return 1;
  }
  const BOOL terminated = ::TerminateProcess(process.Get(), 0);
  if (::WaitForSingleObject(process.Get(), 500) == WAIT_OBJECT_0) return 1;
  return terminated ? 1 : 0;
}

}  // namespace OsUtil

}  // namespace corvane
