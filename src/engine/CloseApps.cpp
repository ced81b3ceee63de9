// Closing the product's own programs before its files are replaced or
// removed: every process whose executable is one of them, found by its full
// path, is asked to close and then ended.
#include <windows.h>

#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ProcessApi.h"
#include "util/ScopedHandle.h"

using namespace corvane;
using namespace corvane::engine;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";
constexpr DWORD kProcessIdCapacity = 1024;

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

}  // namespace

int CPackageExecutor::CloseAppBeforeInstallation() {
  const wchar_t* const keys[] = {L"IDS_PATH_MANAGER_TOOL", L"IDS_PATH_UI", L"IDS_PATH_FAKE_BACK_STAGE"};
  for (const wchar_t* key : keys) KillProcess((programFilesDir + TableText(key, MAX_PATH)).c_str());
  // The browser's native messaging host.
  KillProcess((programFilesDir + kBrowserPluginFolder + L"dravik.chrome.QX.NativeHost.exe").c_str());
  return 1;
}

int CPackageExecutor::KillProcess(const wchar_t* path) {
  const std::wstring wanted = path ? path : L"";
  WriteLog(kLogInfo, kSource, __LINE__, "Enter CPackageExecutor::KillProcess(%s)...", ToLogText(wanted).c_str());
  EnablePrivilege(L"SeDebugPrivilege", 1);

  std::vector<DWORD> ids(kProcessIdCapacity);
  DWORD bytes = 0;
  if (!ProcessApi::EnumAllProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return 0;
  ids.resize(bytes / sizeof(DWORD));

  const DWORD self = ::GetCurrentProcessId();
  for (DWORD id : ids) {
    // The installer never ends itself, whatever path it was started from.
    if (id == self) continue;
    // Opened once, for the check and for the end: the id cannot come to
    // name another process in between.
    constexpr DWORD kQuery = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
    ScopedHandle process(::OpenProcess(kQuery | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (!process) {
      ScopedHandle query(::OpenProcess(kQuery, FALSE, id));
      if (!query || !Matches(ExecutableOf(query.Get()), wanted)) continue;
      WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::KillProcess()->Kill process, pid = %d.",
               static_cast<int>(id));
      // It keeps its files; they are replaced at the next restart.
      needReboot = 1;
      continue;
    }
    if (!Matches(ExecutableOf(process.Get()), wanted)) continue;

    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::KillProcess()->Kill process, pid = %d.",
             static_cast<int>(id));
    // A program with a window gets the chance to close itself first.
    if (HWND window = FindProcessTopWindow(id)) {
      ::PostMessageW(window, WM_CLOSE, 0, 0);
      ::Sleep(500);
    }
    if (!::TerminateProcess(process.Get(), 0)) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::KillProcess()->Failed to terminate process, pid = %d, last error: %d",
               static_cast<int>(id), static_cast<int>(::GetLastError()));
    }
    ::WaitForSingleObject(process.Get(), 3000);
  }
  WriteLog(kLogInfo, kSource, __LINE__, "Exit CPackageExecutor::KillProcess().");
  return 1;
}
