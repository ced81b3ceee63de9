// Version texts, file versions, the product's uninstall entry and moving an
// in-use file aside, under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "util/ScopedHandle.h"
#include "util/ScopedRegKey.h"
#include "util/Utils.h"
#include "util_test_support.h"

using corvane::VersionNumber;
using utiltest::CapturedLog;

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// ---------------------------------------------------------------------------
// ParseVersion and CompareVersion

TEST(ParseVersion, Table) {
  struct Case {
    const wchar_t* text;
    int result;
    VersionNumber expected;
  };
  const VersionNumber untouched = {7, 7, 7, 7};
  const Case cases[] = {
      {L"2.5.0.35", 1, {2, 5, 0, 35}},
      {L"2,5,0,35", 1, {2, 5, 0, 35}},
      {L"1.00.0.17", 1, {1, 0, 0, 17}},
      {L"1.2.3.4.5", 1, {1, 2, 3, 4}},  // a fifth part is ignored
      {L"1..3.4", 1, {1, 0, 3, 4}},      // an empty part is 0
      {L"1.2.3.", 1, {1, 2, 3, 0}},
      {L"1.2", 1, {1, 2, 0, 0}},         // missing parts are 0
      {L"1.2.3", 1, {1, 2, 3, 0}},
      {L"4294967295.1.0.0", 1, {4294967295u, 1, 0, 0}},
      {L"99999999999.1.0.0", 1, {4294967295u, 1, 0, 0}},  // beyond 32 bits: the largest
      {L"1.2.3.4.5.6", 0, untouched},    // five separators
      {L"2.5a", 0, untouched},
      {L".1.2.3", 0, untouched},
      {L",1", 0, untouched},
      {L"25", 0, untouched},             // no separator
      {L"", 0, untouched},
      {L"1.2.3.4 ", 0, untouched},
      {L"-1.2.3.4", 0, untouched},
  };
  for (const Case& c : cases) {
    VersionNumber out = untouched;
    EXPECT_EQ(corvane::ParseVersion(c.text, &out), c.result) << Narrow(c.text);
    EXPECT_EQ(out.major, c.expected.major) << Narrow(c.text);
    EXPECT_EQ(out.minor, c.expected.minor) << Narrow(c.text);
    EXPECT_EQ(out.build, c.expected.build) << Narrow(c.text);
    EXPECT_EQ(out.revision, c.expected.revision) << Narrow(c.text);
  }
  VersionNumber out;
  EXPECT_EQ(corvane::ParseVersion(nullptr, &out), 0);
}

TEST(CompareVersion, Table) {
  struct Case {
    VersionNumber a, b;
    int expected;
  };
  const Case cases[] = {
      {{2, 5, 0, 35}, {2, 5, 0, 4}, 1},
      {{2, 5, 0, 35}, {2, 10, 0, 0}, -1},
      {{2, 5, 0, 35}, {2, 5, 0, 35}, 0},
      {{3, 0, 0, 0}, {2, 99, 99, 99}, 1},
      {{2, 5, 1, 0}, {2, 5, 0, 99}, 1},
      {{0, 0, 0, 0}, {0, 0, 0, 1}, -1},
      {{0x80000000u, 0, 0, 0}, {1, 0, 0, 0}, 1},  // unsigned: the high bit is no sign
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvane::CompareVersion(c.a, c.b), c.expected)
        << c.a.major << "." << c.a.minor << "." << c.a.build << "." << c.a.revision << " vs " << c.b.major << "."
        << c.b.minor << "." << c.b.build << "." << c.b.revision;
  }
}

// ---------------------------------------------------------------------------
// GetFileVersion on DLLs built with version resources

TEST(GetFileVersion, ReadsTheFirstTranslationsFileVersionNormalised) {
  struct Case {
    const wchar_t* dll;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"corvane_util_fixture_commas.dll", L"1.00.0.17"},
      {L"corvane_util_fixture_tagged.dll", L"1.0.0.1"},
      {L"corvane_util_fixture_translations.dll", L"3.2.1.0"},
  };
  for (const Case& c : cases) {
    CapturedLog log;
    const std::wstring path = utiltest::BesideProgram(c.dll);
    wchar_t version[64] = L"untouched";
    ASSERT_EQ(corvane::GetFileVersion(path.c_str(), version, 64), 1) << Narrow(c.dll) << "\n" << log.Dump();
    EXPECT_EQ(std::wstring(version), c.expected);
    EXPECT_TRUE(log.Has(1, ".\\Utils",
                        "GetFileVersion()->Got version of file: " + Narrow(path) + ", version: " + Narrow(c.expected)))
        << log.Dump();
  }
}

TEST(GetFileVersion, CapacityMustHoldTheTerminator) {
  const std::wstring path = utiltest::BesideProgram(L"corvane_util_fixture_commas.dll");  // "1.00.0.17": 9
  wchar_t version[16] = L"untouched";
  {
    CapturedLog log;
    EXPECT_EQ(corvane::GetFileVersion(path.c_str(), version, 9), 0);
    EXPECT_EQ(std::wstring(version), L"untouched");
    EXPECT_TRUE(log.Has(3, ".\\Utils", "GetFileVersion()->Failed to get version of file: " + Narrow(path) +
                                           ", last error: 122"))
        << log.Dump();
  }
  EXPECT_EQ(corvane::GetFileVersion(path.c_str(), version, 10), 1);
  EXPECT_EQ(std::wstring(version), L"1.00.0.17");
}

TEST(GetFileVersion, FailsWithALoggedErrorWithoutAVersion) {
  {  // a DLL without any version resource
    CapturedLog log;
    wchar_t version[64] = {};
    EXPECT_EQ(corvane::GetFileVersion(utiltest::BesideProgram(L"corvane_util_fixture_noversion.dll").c_str(), version,
                                      64),
              0);
    ASSERT_EQ(log.lines.size(), 1u) << log.Dump();
    EXPECT_EQ(log.lines[0].level, 3);
    EXPECT_EQ(log.lines[0].text.rfind("GetFileVersion()->Failed to call VerQueryValue to get lang and code page, "
                                      "last error: ", 0),
              0u)
        << log.Dump();
  }
  {  // a version resource without the FileVersion text
    CapturedLog log;
    const std::wstring path = utiltest::BesideProgram(L"corvane_util_fixture_nofileversion.dll");
    wchar_t version[64] = {};
    EXPECT_EQ(corvane::GetFileVersion(path.c_str(), version, 64), 0);
    ASSERT_EQ(log.lines.size(), 1u) << log.Dump();
    EXPECT_EQ(log.lines[0].text.rfind("GetFileVersion()->Failed to get version of file: " + Narrow(path), 0), 0u)
        << log.Dump();
  }
  {  // a file that does not exist
    CapturedLog log;
    wchar_t version[64] = {};
    EXPECT_EQ(corvane::GetFileVersion(L"C:\\no\\such\\file.dll", version, 64), 0);
    EXPECT_EQ(log.lines.size(), 1u) << log.Dump();
  }
}

// ---------------------------------------------------------------------------
// GetCurrentVersion and GetProductInfo against real uninstall entries

constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// An uninstall entry written in one registry view; deleted afterwards.
class UninstallEntry {
 public:
  UninstallEntry(const std::wstring& code, REGSAM view) : path_(kUninstall + code), view_(view) {
    corvane::ScopedRegKey key;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr,
                              key.Receive(), nullptr),
              ERROR_SUCCESS);
  }
  ~UninstallEntry() { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), view_, 0); }
  void Set(const wchar_t* name, const std::wstring& value) {
    corvane::ScopedRegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, KEY_SET_VALUE | view_, key.Receive()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }

 private:
  std::wstring path_;
  REGSAM view_;
};

TEST(InstalledProduct, ReadsTheEntryOfThe32BitView) {
  const std::wstring code = L"{CorvaneTest-Installed}";
  UninstallEntry entry(code, KEY_WOW64_32KEY);
  entry.Set(L"DisplayVersion", L"2.5.0.35");
  entry.Set(L"UninstallString", L"C:\\Program Files\\Corvane\\uninstall.exe /UNINSTALL");

  wchar_t version[128] = {};
  int installed = 7;
  ASSERT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 128, &installed), 1);
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(std::wstring(version), L"2.5.0.35");

  corvane::ProductInfo info = {};
  ASSERT_EQ(corvane::GetProductInfo(code.c_str(), &info), 1);
  EXPECT_EQ(std::wstring(info.szProductCode), code);
  EXPECT_EQ(std::wstring(info.szVersion), L"2.5.0.35");
  EXPECT_EQ(std::wstring(info.szUninstallString), L"C:\\Program Files\\Corvane\\uninstall.exe /UNINSTALL");
}

TEST(InstalledProduct, CapacityMustHoldTheVersionAndItsTerminator) {
  const std::wstring code = L"{CorvaneTest-Capacity}";
  UninstallEntry entry(code, KEY_WOW64_32KEY);
  entry.Set(L"DisplayVersion", L"2.5.0.35");  // 8 characters
  wchar_t version[16] = L"untouched";
  int installed = 7;
  SetLastError(0);
  EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 8, &installed), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(std::wstring(version), L"untouched");
  EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 9, &installed), 1);
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(std::wstring(version), L"2.5.0.35");
}

TEST(InstalledProduct, MissingKeyIsAnsweredAsNotInstalled) {
  CapturedLog log;
  wchar_t version[128] = L"untouched";
  int installed = 7;
  EXPECT_EQ(corvane::GetCurrentVersion(L"{CorvaneTest-Missing}", version, 128, &installed), 1);
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(std::wstring(version), L"untouched");
  EXPECT_TRUE(log.Has(1, ".\\Utils", "GetCurrentVersion()->Product has not been installed!")) << log.Dump();

  corvane::ProductInfo info = {};
  EXPECT_EQ(corvane::GetProductInfo(L"{CorvaneTest-Missing}", &info), 0);
  EXPECT_TRUE(log.Has(1, ".\\Utils", "GetProductInfo()->Product has not been installed!")) << log.Dump();
}

TEST(InstalledProduct, EntryOnlyInThe64BitViewIsNotSeen) {
  if (utiltest::Arch() != "win64") GTEST_SKIP() << "a 32-bit system has one registry view";
  const std::wstring code = L"{CorvaneTest-64BitOnly}";
  UninstallEntry entry(code, KEY_WOW64_64KEY);
  entry.Set(L"DisplayVersion", L"9.9.9.9");
  entry.Set(L"UninstallString", L"x");
  wchar_t version[128] = {};
  int installed = 7;
  EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 128, &installed), 1);
  EXPECT_EQ(installed, 0);
  corvane::ProductInfo info = {};
  EXPECT_EQ(corvane::GetProductInfo(code.c_str(), &info), 0);
}

TEST(InstalledProduct, IncompleteEntries) {
  {  // neither value: the version cannot be read
    const std::wstring code = L"{CorvaneTest-Empty}";
    UninstallEntry entry(code, KEY_WOW64_32KEY);
    wchar_t version[128] = {};
    int installed = 7;
    EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 128, &installed), 0);
    EXPECT_EQ(installed, 0);
  }
  {  // a version but no uninstall command
    const std::wstring code = L"{CorvaneTest-NoUninstallString}";
    UninstallEntry entry(code, KEY_WOW64_32KEY);
    entry.Set(L"DisplayVersion", L"1.0.0.1");
    corvane::ProductInfo info = {};
    EXPECT_EQ(corvane::GetProductInfo(code.c_str(), &info), 0);
    int installed = 0;
    wchar_t version[128] = {};
    EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 128, &installed), 1);
    EXPECT_EQ(installed, 1);
  }
  {  // a version of 128 characters does not fit the 127 read
    const std::wstring code = L"{CorvaneTest-LongVersion}";
    UninstallEntry entry(code, KEY_WOW64_32KEY);
    entry.Set(L"DisplayVersion", std::wstring(128, L'1'));
    entry.Set(L"UninstallString", L"x");
    wchar_t version[512] = {};
    int installed = 7;
    EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 512, &installed), 0);
    corvane::ProductInfo info = {};
    EXPECT_EQ(corvane::GetProductInfo(code.c_str(), &info), 0);
    entry.Set(L"DisplayVersion", std::wstring(127, L'1'));
    EXPECT_EQ(corvane::GetCurrentVersion(code.c_str(), version, 512, &installed), 1);
    EXPECT_EQ(corvane::GetProductInfo(code.c_str(), &info), 1);
  }
}

TEST(InstalledProduct, RefusedArguments) {
  CapturedLog log;
  wchar_t version[128] = {};
  int installed = 7;
  EXPECT_EQ(corvane::GetCurrentVersion(nullptr, version, 128, &installed), 0);
  EXPECT_EQ(installed, 0);
  corvane::ProductInfo info = {};
  EXPECT_EQ(corvane::GetProductInfo(nullptr, &info), 0);
  EXPECT_TRUE(log.Has(3, ".\\Utils", "GetCurrentVersion()->Parameter pszProductcode can not be NULL!"));
  EXPECT_TRUE(log.Has(3, ".\\Utils", "GetProductInfo()->Parameter pszProductcode can not be NULL!"));

  // A key path beyond 260 characters is refused, not shortened.
  const std::wstring longCode(220, L'X');
  EXPECT_EQ(corvane::GetCurrentVersion(longCode.c_str(), version, 128, &installed), 0);
  EXPECT_TRUE(log.Has(3, ".\\Utils",
                      "GetCurrentVersion()->Failed to open registry, path: " + Narrow(kUninstall + longCode) +
                          ", last error: 206!"))
      << log.Dump();
}

// ---------------------------------------------------------------------------
// MoveToTempAndDeleteAtReboot

// The PendingFileRenameOperations entries (source names only, "\??\" removed).
std::vector<std::wstring> PendingDeletes() {
  std::vector<std::wstring> out;
  corvane::ScopedRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    key.Receive()) != ERROR_SUCCESS)
    return out;
  DWORD bytes = 0;
  if (RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return out;
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 2, L'\0');
  if (RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS)
    return out;
  // Pairs of source and target; a delete has an empty target.
  std::vector<std::wstring> texts;
  for (const wchar_t* p = data.data(); p < data.data() + bytes / sizeof(wchar_t); p += wcslen(p) + 1) texts.push_back(p);
  for (size_t i = 0; i + 1 < texts.size(); i += 2) {
    if (!texts[i + 1].empty()) continue;
    std::wstring source = texts[i];
    if (source.rfind(L"\\??\\", 0) == 0) source = source.substr(4);
    out.push_back(source);
  }
  return out;
}

bool SameText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The scheduled "_@" name in the directory, if exactly one was added.
std::wstring NewPendingIn(const std::vector<std::wstring>& before, const std::wstring& directory) {
  std::wstring found;
  for (const std::wstring& name : PendingDeletes()) {
    bool old = false;
    for (const std::wstring& b : before) old = old || b == name;
    if (old) continue;
    size_t slash = name.find_last_of(L'\\');
    if (slash == std::wstring::npos || !SameText(name.substr(0, slash + 1), directory)) continue;
    if (name.compare(slash + 1, 2, L"_@") != 0) continue;
    if (!found.empty()) return L"(more than one)";
    found = name;
  }
  return found;
}

std::wstring WindowsTemp() {
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows) + L"\\TEMP\\";
}

TEST(MoveToTempAndDeleteAtReboot, MovesALoadedDllAsideAndSchedulesItsDeletion) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneMoveLoaded");
  const std::wstring dll = dir + L"held.dll";
  ASSERT_TRUE(CopyFileW(utiltest::BesideProgram(L"corvane_util_fixture_commas.dll").c_str(), dll.c_str(), FALSE));
  utiltest::Helper holder;
  ASSERT_TRUE(holder.Start(L"--load", dll));
  ASSERT_FALSE(DeleteFileW(dll.c_str())) << "a loaded DLL must refuse deletion";

  const std::vector<std::wstring> before = PendingDeletes();
  ASSERT_EQ(corvane::MoveToTempAndDeleteAtReboot(dll.c_str()), 1);

  // The path is free for a new file, the old bytes wait in the Windows TEMP
  // directory (same drive) for the next restart.
  EXPECT_EQ(GetFileAttributesW(dll.c_str()), INVALID_FILE_ATTRIBUTES);
  const std::wstring moved = NewPendingIn(before, WindowsTemp());
  ASSERT_FALSE(moved.empty());
  ASSERT_NE(moved, L"(more than one)");
  wchar_t version[64] = {};
  EXPECT_EQ(corvane::GetFileVersion(moved.c_str(), version, 64), 1);
  EXPECT_EQ(std::wstring(version), L"1.00.0.17");

  holder.Stop();
  DeleteFileW(moved.c_str());
  utiltest::RemoveTree(dir);
}

TEST(MoveToTempAndDeleteAtReboot, OffTheWindowsDriveLetterUsesTheDrivesRoot) {
  // The drive letters are compared as stored: "c:" differs from "C:\windows",
  // so the root of the file's own drive is used.
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  ASSERT_EQ(temp[0], L'C');
  std::wstring path = std::wstring(temp) + L"CorvaneMoveRoot.txt";
  ASSERT_TRUE(utiltest::WriteText(path, "old bytes"));
  path[0] = L'c';
  const std::vector<std::wstring> before = PendingDeletes();
  ASSERT_EQ(corvane::MoveToTempAndDeleteAtReboot(path.c_str()), 1);
  const std::wstring moved = NewPendingIn(before, L"c:\\");
  ASSERT_FALSE(moved.empty());
  EXPECT_EQ(utiltest::ReadText(moved), "old bytes");
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  DeleteFileW(moved.c_str());
}

TEST(MoveToTempAndDeleteAtReboot, FileHeldWithoutDeleteSharingStaysAndLeavesNothingBehind) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneMoveHeld");
  const std::wstring file = dir + L"held.dat";
  ASSERT_TRUE(utiltest::WriteText(file, "held"));
  utiltest::Helper holder;
  ASSERT_TRUE(holder.Start(L"--hold", file));

  auto countPlaceholders = [] {
    int count = 0;
    WIN32_FIND_DATAW entry = {};
    HANDLE find = FindFirstFileW((WindowsTemp() + L"_@*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do ++count;
    while (FindNextFileW(find, &entry));
    FindClose(find);
    return count;
  };
  const int placeholders = countPlaceholders();
  CapturedLog log;
  EXPECT_EQ(corvane::MoveToTempAndDeleteAtReboot(file.c_str()), 0);
  EXPECT_EQ(utiltest::ReadText(file), "held");
  EXPECT_EQ(countPlaceholders(), placeholders) << "the empty temporary file must not stay";
  ASSERT_EQ(log.lines.size(), 1u) << log.Dump();
  EXPECT_EQ(log.lines[0].level, 3);
  EXPECT_NE(log.lines[0].text.find("LastError = 32"), std::string::npos) << log.Dump();

  holder.Stop();
  utiltest::RemoveTree(dir);
}

}  // namespace
