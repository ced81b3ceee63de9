// DLL search of the installer's process (util/SystemLibrary.h): after
// RestrictDllSearchToSystem, a DLL beside the program is never loaded by
// name, the DLLs loaded early lie in the system directory, and crypt32 calls
// reach the system's crypt32. Its own program: the restriction holds for the
// whole process and cannot be undone. Fixture DLLs lie beside this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <wincrypt.h>
#include <psapi.h>

#include <cwctype>
#include <string>

#include "util/SystemLibrary.h"

namespace {

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return Lower(std::wstring(path, n < MAX_PATH ? n : 0));
}

std::wstring SystemDirectory() {
  wchar_t dir[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return Lower(std::wstring(dir, n < MAX_PATH ? n : 0)) + L"\\";
}

std::wstring ProgramDirectory() {
  std::wstring self = ModulePath(nullptr);
  return self.substr(0, self.find_last_of(L'\\') + 1);
}

// The first test of this program: before the restriction the loader takes a
// DLL from the program's folder by name (else the checks after it would
// prove nothing), after it no longer, also with that folder current.
TEST(DllSearch, RestrictionKeepsTheProgramFolderOut) {
  HMODULE before = LoadLibraryW(L"corvane_util_fixture_commas.dll");
  ASSERT_NE(before, nullptr) << "the loader does not search the program folder here";
  EXPECT_EQ(ModulePath(before), ProgramDirectory() + L"corvane_util_fixture_commas.dll");
  FreeLibrary(before);

  corvane::RestrictDllSearchToSystem();
  ASSERT_TRUE(SetCurrentDirectoryW(ProgramDirectory().c_str()));
  for (const wchar_t* name : {L"corvane_util_fixture_commas.dll", L"corvane_util_fixture_tagged.dll"}) {
    HMODULE after = LoadLibraryW(name);
    const std::wstring path = after ? ModulePath(after) : L"";
    EXPECT_EQ(after, nullptr) << "loaded from " << std::string(path.begin(), path.end());
    if (after) FreeLibrary(after);
  }
  // A full path is still loaded: the search order only governs names.
  HMODULE byPath = LoadLibraryW((ProgramDirectory() + L"corvane_util_fixture_tagged.dll").c_str());
  EXPECT_NE(byPath, nullptr);
  if (byPath) FreeLibrary(byPath);
}

TEST(DllSearch, PreloadedLibrariesComeFromTheSystemDirectory) {
  corvane::RestrictDllSearchToSystem();
  // This program does not load user32: the libraries that would bring it
  // along wait for the first window library (the installer's delay-load
  // hook asks for them then).
  ASSERT_EQ(GetModuleHandleW(L"user32.dll"), nullptr);
  for (const wchar_t* const* name = corvane::kDeferredSystemLibraries; *name; ++name)
    EXPECT_EQ(GetModuleHandleW(*name), nullptr) << std::string(*name, *name + wcslen(*name));
  corvane::LoadDeferredSystemLibraries();
  const std::wstring system = SystemDirectory();
  int loaded = 0;
  for (const wchar_t* const* name = corvane::kPreloadedSystemLibraries; *name; ++name) {
    HMODULE module = GetModuleHandleW(*name);
    if (!module) continue;  // not part of this system
    ++loaded;
    std::wstring path = ModulePath(module);
    EXPECT_EQ(path.compare(0, system.size(), system), 0) << std::string(path.begin(), path.end());
  }
  // Nothing else in the process comes from outside the system directory
  // either (this program aside).
  HMODULE modules[512] = {};
  DWORD bytes = 0;
  ASSERT_TRUE(EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes));
  for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
    if (modules[i] == GetModuleHandleW(nullptr)) continue;
    std::wstring path = ModulePath(modules[i]);
    EXPECT_EQ(path.compare(0, system.size(), system), 0) << std::string(path.begin(), path.end());
  }
  // Those the installer itself uses are there on every system.
  for (const wchar_t* name : {L"version.dll", L"crypt32.dll", L"uxtheme.dll"})
    EXPECT_NE(GetModuleHandleW(name), nullptr) << std::string(name, name + wcslen(name));
  EXPECT_GE(loaded, 3);
}

TEST(DllSearch, LoadSystemLibraryTakesNamesOfTheSystemDirectoryOnly) {
  HMODULE version = corvane::LoadSystemLibrary(L"version.dll");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(ModulePath(version), SystemDirectory() + L"version.dll");
  EXPECT_NE(corvane::SystemFunction<decltype(&VerQueryValueW)>(L"version.dll", "VerQueryValueW"), nullptr);
  EXPECT_EQ(corvane::SystemFunction<decltype(&VerQueryValueW)>(L"version.dll", "NoSuchFunction"), nullptr);

  // Beside the program only: not found in the system directory.
  EXPECT_EQ(corvane::LoadSystemLibrary(L"corvane_util_fixture_translations.dll"), nullptr);
  // Paths are refused, relative or full.
  const std::wstring full = ProgramDirectory() + L"corvane_util_fixture_translations.dll";
  for (const wchar_t* name : {full.c_str(), L".\\corvane_util_fixture_translations.dll",
                              L"..\\bin\\corvane_util_fixture_translations.dll", L"C:version.dll", L""}) {
    SetLastError(0);
    EXPECT_EQ(corvane::LoadSystemLibrary(name), nullptr) << std::string(name, name + wcslen(name));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(corvane::LoadSystemLibrary(nullptr), nullptr);
}

// libcrypto's calls into crypt32 go through import slots bound at run time
// (util/Crypt32Imports.cpp): they reach the real functions of the system
// directory's crypt32.
TEST(DllSearch, Crypt32CallsReachTheSystemCrypt32) {
  corvane::RestrictDllSearchToSystem();
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  ASSERT_NE(store, nullptr) << GetLastError();
  EXPECT_TRUE(CertCloseStore(store, 0));
  HMODULE crypt32 = GetModuleHandleW(L"crypt32.dll");
  ASSERT_NE(crypt32, nullptr);
  EXPECT_EQ(ModulePath(crypt32), SystemDirectory() + L"crypt32.dll");
}

}  // namespace
