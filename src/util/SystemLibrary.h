// Loading DLLs from the system directory only.
//
// The installer runs elevated from folders other programs can write to
// (Downloads, the temporary folder). Any DLL it finds there by name would run
// with its rights, so the executable imports only DLLs the loader always
// takes from the system directory (see tests/win/check_imports.cmake), and
// every other DLL is loaded through the functions here.
#pragma once

#include <windows.h>

namespace corvane {

// The program's first act: makes the system directory the only place this
// process loads DLLs from by name (SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32 where the system has it, SetDllDirectoryW(L"")
// to drop the current folder everywhere), and loads from there the DLLs that
// system libraries load on our behalf later (by full path where the flag is
// missing), so that a copy next to the program is never picked up on
// systems without the first call. A second call does nothing.
//
// A run that makes no window (`WindowUse::kNone`: an unattended run) leaves
// out the libraries only windows load (kWindowLibraries): nothing of it
// loads them, by name or otherwise, so they cannot be taken from elsewhere.
//
// In a process that has not loaded user32 (the installer, which delay-loads
// it), the early libraries that would bring user32 along
// (kDeferredSystemLibraries) wait for LoadDeferredSystemLibraries.
enum class WindowUse { kWindows, kNone };
void RestrictDllSearchToSystem(WindowUse windows = WindowUse::kWindows);

// Loads the deferred early libraries, once; called before the first
// delay-loaded DLL is loaded (util/DelayLoadHook.cpp). Does nothing before
// RestrictDllSearchToSystem or after the first call.
void LoadDeferredSystemLibraries();

// Loads `name`, a bare file name such as L"version.dll", from the system
// directory and nowhere else; the module stays loaded for the life of the
// process. Null, with the last error set, when it cannot be loaded or `name`
// is a path.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The file names RestrictDllSearchToSystem loads early, null-terminated.
extern const wchar_t* const kPreloadedSystemLibraries[];
// Those of them that only shown windows need (composition, image codecs,
// accessibility), null-terminated.
extern const wchar_t* const kWindowLibraries[];
// Those of them that import the window or COM libraries, null-terminated.
extern const wchar_t* const kDeferredSystemLibraries[];

// A function of a module, typed: `Fn` is the function's pointer type, for
// example decltype(&::VerQueryValueW). Null when the module or the function
// is missing.
template <class Fn>
Fn GetTypedProcAddress(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

// A function of a DLL of the system directory (loaded by LoadSystemLibrary).
template <class Fn>
Fn SystemFunction(const wchar_t* library, const char* name) {
  return GetTypedProcAddress<Fn>(LoadSystemLibrary(library), name);
}

}  // namespace corvane
