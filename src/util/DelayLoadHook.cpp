// The loader's hook for the installer's delay-loaded imports
// (cmake/CorvaneDelayImports.cmake): a delay-loaded DLL is loaded from the
// system directory only, and the early libraries that wait for the window
// libraries (util/SystemLibrary.h) are loaded before it. An object of the
// program itself, so that its definition of the hook is the one linked.
#include <windows.h>

#include <delayimp.h>

#include "base/Log.h"
#include "util/SystemLibrary.h"

namespace {

using corvane::kLogError;

constexpr const char* kSource = ".\\Corvane";

FARPROC WINAPI LoadDelayedImport(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  corvane::LoadDeferredSystemLibraries();
  // Import names are ASCII file names.
  wchar_t name[MAX_PATH] = {};
  for (int i = 0; info->szDll[i] && i < MAX_PATH - 1; ++i) name[i] = static_cast<unsigned char>(info->szDll[i]);
  // Null (not expected of a system DLL) leaves the load to the helper, under
  // the search order the program restricted at its start.
  return reinterpret_cast<FARPROC>(corvane::LoadSystemLibrary(name));
}

// A DLL or function the system lacks: said in the log before the helper
// raises its exception (the program ends there, as a program whose static
// import is missing never starts).
FARPROC WINAPI ReportDelayedImportFailure(unsigned notification, PDelayLoadInfo info) {
  if (!info || !info->szDll) return nullptr;
  if (notification == dliFailLoadLib) {
    WriteLog(kLogError, kSource, __LINE__, "Delay load: cannot load %s, last error: %d.", info->szDll,
             static_cast<int>(info->dwLastError));
  } else if (notification == dliFailGetProc) {
    if (info->dlp.fImportByName) {
      WriteLog(kLogError, kSource, __LINE__, "Delay load: %s has no function %s.", info->szDll,
               info->dlp.szProcName);
    } else {
      WriteLog(kLogError, kSource, __LINE__, "Delay load: %s has no function #%d.", info->szDll,
               static_cast<int>(info->dlp.dwOrdinal));
    }
  }
  return nullptr;
}

}  // namespace

// Declared extern "C" by <delayimp.h>.
PfnDliHook __pfnDliNotifyHook2 = LoadDelayedImport;
PfnDliHook __pfnDliFailureHook2 = ReportDelayedImportFailure;
