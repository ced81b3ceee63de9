#include "util/SystemLibrary.h"

#include <windows.h>

#include <cwchar>
#include <string>

namespace corvane {

// DLLs that system libraries load by name after start-up, none of them in
// the loader's list of known DLLs on every Windows from Vista to 10:
// theming and window composition (user32, comctl32), version resources
// (shell32, apphelp), the random generator and crypto providers (advapi32's
// RtlGenRandom loads cryptbase), user profiles, property stores and the
// compatibility shims (ShellExecuteEx), security descriptors of named objects
// (ntmarta), account names (sspicli), certificates and signatures (crypt32,
// msasn1, wintrust), image codecs, accessibility. A DLL this system lacks is
// skipped.
const wchar_t* const kPreloadedSystemLibraries[] = {
    L"uxtheme.dll",  L"dwmapi.dll",   L"version.dll",       L"cryptbase.dll", L"cryptsp.dll", L"rsaenh.dll",
    L"userenv.dll",  L"profapi.dll",  L"propsys.dll",       L"apphelp.dll",   L"ntmarta.dll", L"sspicli.dll",
    L"crypt32.dll",  L"msasn1.dll",   L"wintrust.dll",      L"windowscodecs.dll", L"oleacc.dll",
    nullptr};

// Theming is not among them: user32 loads uxtheme by name for any window, and
// the message window of a COM apartment is one.
const wchar_t* const kWindowLibraries[] = {L"dwmapi.dll", L"windowscodecs.dll", L"oleacc.dll", nullptr};

// Those that import user32 or ole32 themselves (directly or through another
// of the list). In a process that has not loaded user32 (the installer
// delay-loads it), loading them at the start would initialise the window
// library before the program's first record; they are loaded instead just
// before the first window, shell or COM library is
// (LoadDeferredSystemLibraries, from the delay-load hook): nothing can load
// them by name before that.
const wchar_t* const kDeferredSystemLibraries[] = {
    L"uxtheme.dll", L"dwmapi.dll",         L"rsaenh.dll", L"propsys.dll", L"crypt32.dll",
    L"wintrust.dll", L"windowscodecs.dll", L"oleacc.dll", nullptr};

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
using SetDllDirectoryWFn = BOOL(WINAPI*)(LPCWSTR);

HMODULE Kernel32() { return ::GetModuleHandleW(L"kernel32.dll"); }

// LOAD_LIBRARY_SEARCH_* flags are understood where SetDefaultDllDirectories
// exists (Windows 8, and Vista/7 with update KB2533623).
bool HasSearchFlags() {
  return GetTypedProcAddress<SetDefaultDllDirectoriesFn>(Kernel32(), "SetDefaultDllDirectories") != nullptr;
}

bool g_restricted = false;
WindowUse g_windows = WindowUse::kWindows;
// The deferred libraries are loaded once; a thread that asks while another
// loads them waits for the end.
INIT_ONCE g_deferredLoad = INIT_ONCE_STATIC_INIT;

bool IsListed(const wchar_t* const* list, const wchar_t* name) {
  for (; *list; ++list)
    if (std::wcscmp(*list, name) == 0) return true;
  return false;
}

bool IsWanted(const wchar_t* name) { return g_windows == WindowUse::kWindows || !IsListed(kWindowLibraries, name); }

BOOL CALLBACK LoadDeferredOnce(PINIT_ONCE, PVOID, PVOID*) {
  for (const wchar_t* const* name = kDeferredSystemLibraries; *name; ++name)
    if (IsWanted(*name)) LoadSystemLibrary(*name);
  return TRUE;
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (!name || !*name || std::wcspbrk(name, L"\\/:")) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (HasSearchFlags()) {
    HMODULE module = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module || ::GetLastError() != ERROR_INVALID_PARAMETER) return module;
  }
  // Without the flag: the full path. Its own imports are then looked up in
  // its folder first, the system directory.
  wchar_t system[MAX_PATH] = {};
  UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    if (length != 0) ::SetLastError(ERROR_BUFFER_OVERFLOW);
    return nullptr;
  }
  std::wstring path = std::wstring(system, length) + L"\\" + name;
  return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void RestrictDllSearchToSystem(WindowUse windows) {
  if (g_restricted) return;
  g_restricted = true;
  HMODULE kernel32 = Kernel32();
  if (auto setDefault = GetTypedProcAddress<SetDefaultDllDirectoriesFn>(kernel32, "SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current folder out of the search order also where the call
  // above is missing.
  if (auto setDllDirectory = GetTypedProcAddress<SetDllDirectoryWFn>(kernel32, "SetDllDirectoryW"))
    setDllDirectory(L"");
  g_windows = windows;
  // Loaded now from the system directory, so that a later load by name finds
  // them in the process and never looks in the program's folder. Those that
  // bring the window libraries along wait while those are not loaded.
  const bool windowLibraryLoaded = ::GetModuleHandleW(L"user32.dll") != nullptr;
  for (const wchar_t* const* name = kPreloadedSystemLibraries; *name; ++name)
    if (IsWanted(*name) && !IsListed(kDeferredSystemLibraries, *name)) LoadSystemLibrary(*name);
  if (windowLibraryLoaded) LoadDeferredSystemLibraries();
}

void LoadDeferredSystemLibraries() {
  if (!g_restricted) return;
  ::InitOnceExecuteOnce(&g_deferredLoad, LoadDeferredOnce, nullptr, nullptr);
}

}  // namespace corvane
