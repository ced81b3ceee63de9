// Shared by the occupancy tests: the OS proxy's registration as the probe
// of a test sees it, holder processes that load a "product module", and the
// programs the build passes in.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

namespace occtest {

inline std::wstring Argument(const char* text) { return corvane::wintest::FromArgument(text); }

// The 32-bit helper and DLL of the utility tests; the 64-bit twins from the
// win64 tree (empty without it).
inline std::wstring Helper32() { return Argument(CORVANE_ENGINE_HELPER); }
inline std::wstring Fixture32() { return Argument(CORVANE_OCC_FIXTURE32); }
inline std::wstring Helper64() { return Argument(CORVANE_OCC_HELPER64); }
inline std::wstring Fixture64() { return Argument(CORVANE_OCC_FIXTURE64); }
inline std::wstring Standby() { return Argument(CORVANE_OCC_STANDBY); }

// A prefix with 64-bit Windows runs OsProxy64.exe, which registers in the
// 64-bit view; a 32-bit prefix has one view.
inline bool Wow64() { return enginetest::OsBits() == 64; }
inline REGSAM ServerView() { return Wow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

inline const wchar_t* ClassKey() { return L"Software\\Classes\\CLSID\\{39EB65F6-AC23-4366-8F1E-0A6B68846549}"; }

inline bool Registered() { return enginetest::KeyExists(HKEY_LOCAL_MACHINE, ClassKey(), ServerView()); }

// The registered server's command line ("<missing>" when absent).
inline std::wstring LocalServer() {
  return enginetest::ReadString(HKEY_LOCAL_MACHINE, std::wstring(ClassKey()) + L"\\LocalServer32", nullptr,
                                ServerView());
}

// Waits (up to 60 s) for the asynchronous "/unregserver" to remove the class.
inline bool WaitUnregistered() {
  for (int i = 0; i < 600; ++i) {
    if (!Registered()) return true;
    Sleep(100);
  }
  return false;
}

// Removes what a failed test may have left registered.
inline void RemoveRegistration() {
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ClassKey()) + L"\\LocalServer32").c_str(), view, 0);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, ClassKey(), view, 0);
  }
}

// Copies with WOW64 file-system redirection off, so that a 64-bit system
// directory can be written from this 32-bit test.
inline bool CopyUnredirected(const std::wstring& from, const std::wstring& to) {
  PVOID old = nullptr;
  const BOOL off = Wow64DisableWow64FsRedirection(&old);
  const bool copied = CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
  if (off) Wow64RevertWow64FsRedirection(old);
  return copied;
}

inline bool DeleteUnredirected(const std::wstring& path) {
  PVOID old = nullptr;
  const BOOL off = Wow64DisableWow64FsRedirection(&old);
  bool deleted = false;
  for (int i = 0; i < 50 && !deleted; ++i) {
    deleted = DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
    if (!deleted) Sleep(100);
  }
  if (off) Wow64RevertWow64FsRedirection(old);
  return deleted;
}

// The entries of a "|"-separated list.
inline std::vector<std::wstring> SplitList(const std::wstring& list) {
  std::vector<std::wstring> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(L'|', start);
    if (end == std::wstring::npos) end = list.size();
    out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace occtest
