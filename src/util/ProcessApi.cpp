#include "util/ProcessApi.h"

#include <windows.h>

#include <string>

#include "util/SystemLibrary.h"

namespace corvane::ProcessApi {

namespace {

using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using GetModuleFileNameExWFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
using GetProcessImageFileNameWFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD);
using GetMappedFileNameWFn = DWORD(WINAPI*)(HANDLE, LPVOID, LPWSTR, DWORD);

// kernel32's "K32" + name, else psapi's name from the system directory.
template <class Fn>
Fn Resolve(const char* name) {
  const std::string k32 = std::string("K32") + name;
  if (Fn fn = GetTypedProcAddress<Fn>(::GetModuleHandleW(L"kernel32.dll"), k32.c_str())) return fn;
  return SystemFunction<Fn>(L"psapi.dll", name);
}

}  // namespace

BOOL EnumAllProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned) {
  static const auto fn = Resolve<EnumProcessesFn>("EnumProcesses");
  if (!fn) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return fn(ids, bytes, bytesReturned);
}

bool RunningProcessIds(std::vector<DWORD>* ids) {
  // EnumProcesses cannot say how many there are: an answer that fills the
  // list may have been cut, and is asked again with a longer one.
  for (size_t capacity = 1024; capacity <= 1024 * 1024; capacity *= 4) {
    ids->assign(capacity, 0);
    DWORD bytes = 0;
    if (!EnumAllProcesses(ids->data(), static_cast<DWORD>(capacity * sizeof(DWORD)), &bytes)) return false;
    if (bytes < capacity * sizeof(DWORD)) {
      ids->resize(bytes / sizeof(DWORD));
      return true;
    }
  }
  return false;
}

BOOL EnumModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded) {
  static const auto fn = Resolve<EnumProcessModulesFn>("EnumProcessModules");
  if (!fn) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  return fn(process, modules, bytes, bytesNeeded);
}

DWORD ModuleFileName(HANDLE process, HMODULE module, wchar_t* name, DWORD capacity) {
  static const auto fn = Resolve<GetModuleFileNameExWFn>("GetModuleFileNameExW");
  if (!fn) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
  }
  return fn(process, module, name, capacity);
}

DWORD ImageFileName(HANDLE process, wchar_t* name, DWORD capacity) {
  static const auto fn = Resolve<GetProcessImageFileNameWFn>("GetProcessImageFileNameW");
  if (!fn) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
  }
  return fn(process, name, capacity);
}

DWORD MappedFileName(HANDLE process, void* address, wchar_t* name, DWORD capacity) {
  static const auto fn = Resolve<GetMappedFileNameWFn>("GetMappedFileNameW");
  if (!fn) {
    ::SetLastError(ERROR_PROC_NOT_FOUND);
    return 0;
  }
  return fn(process, address, name, capacity);
}

}  // namespace corvane::ProcessApi
