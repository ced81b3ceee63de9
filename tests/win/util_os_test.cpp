// Process and OS queries under Wine. Every Wine process runs as the Wine
// user in session 1, so the service and system accounts are checked through
// the SID comparison, and real processes only as ordinary ones.
#include <gtest/gtest.h>
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/Status.h"
#include "util/EndProcess.h"
#include "util/OsUtil.h"
#include "util/ScopedCom.h"
#include "util/ScopedHandle.h"
#include "util_test_support.h"

using utiltest::CapturedLog;

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

TEST(OsQueries, Wow64AndArchitectureMatchThePrefix) {
  const int expected = utiltest::Arch() == "win64" ? 1 : 0;
  EXPECT_EQ(corvane::IsWow64(), expected);
  EXPECT_EQ(corvane::Is64BitOs(), expected);
}

// Run under C.UTF-8 (English, code page 1252) and zh_CN.UTF-8 (Chinese, 936).
TEST(OsQueriesCodePage, SystemDefaultLanguageFollowsTheLocale) {
  uint32_t language = 0xFFFFFFFF;
  EXPECT_EQ(corvane::GetSystemDefaultLanguage(&language), corvane::KY_OK);
  EXPECT_EQ(language, GetACP() == 936 ? 0x0804u : 0x0409u) << "code page " << GetACP();
  EXPECT_EQ(corvane::GetSystemDefaultLanguage(nullptr), corvane::KY_E_INVALID_PARAMETER);
}

// The attributes of a privilege in this process's token, or -1 when absent.
long PrivilegeAttributes(const wchar_t* name) {
  LUID luid = {};
  if (!LookupPrivilegeValueW(nullptr, name, &luid)) return -1;
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return -1;
  corvane::ScopedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.Get(), TokenPrivileges, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.Get(), TokenPrivileges, buffer.data(), size, &size)) return -1;
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID& l = privileges->Privileges[i].Luid;
    if (l.LowPart == luid.LowPart && l.HighPart == luid.HighPart) return privileges->Privileges[i].Attributes;
  }
  return -1;
}

TEST(EnablePrivilege, SwitchesAHeldPrivilegeOnAndOff) {
  ASSERT_NE(PrivilegeAttributes(L"SeDebugPrivilege"), -1) << "the Wine user's token holds the debug privilege";
  ASSERT_EQ(corvane::EnablePrivilege(L"SeDebugPrivilege", 1), 1);
  EXPECT_TRUE(PrivilegeAttributes(L"SeDebugPrivilege") & SE_PRIVILEGE_ENABLED);
  ASSERT_EQ(corvane::EnablePrivilege(L"SeDebugPrivilege", 0), 1);
  EXPECT_FALSE(PrivilegeAttributes(L"SeDebugPrivilege") & SE_PRIVILEGE_ENABLED);
  EXPECT_EQ(corvane::EnablePrivilege(L"SeDebugPrivilege", 1), 1);
}

TEST(EnablePrivilege, UnknownOrNotHeldPrivilegeFails) {
  EXPECT_EQ(corvane::EnablePrivilege(L"SeNoSuchPrivilege", 1), 0);
  EXPECT_EQ(corvane::EnablePrivilege(nullptr, 1), 0);
  // A known privilege the token does not hold: the system reports
  // ERROR_NOT_ALL_ASSIGNED, which is a failure.
  const wchar_t* notHeld = nullptr;
  for (const wchar_t* name : {L"SeCreateTokenPrivilege", L"SeTcbPrivilege", L"SeTrustedCredManAccessPrivilege",
                              L"SeRelabelPrivilege", L"SeUnsolicitedInputPrivilege"}) {
    if (PrivilegeAttributes(name) == -1) {
      LUID luid;
      if (LookupPrivilegeValueW(nullptr, name, &luid)) {
        notHeld = name;
        break;
      }
    }
  }
  if (!notHeld) GTEST_SKIP() << "this token holds every privilege tried";
  EXPECT_EQ(corvane::EnablePrivilege(notHeld, 1), 0) << Narrow(notHeld);
}

TEST(FindProcessTopWindow, FindsTheWindowOfAnotherProcess) {
  utiltest::Helper withWindow;
  ASSERT_TRUE(withWindow.Start(L"--window", L"Corvane util test window"))
      << "the helper could not open its window (is DISPLAY set?)";
  HWND window = corvane::FindProcessTopWindow(withWindow.Pid());
  ASSERT_NE(window, nullptr);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  EXPECT_EQ(owner, withWindow.Pid());
  wchar_t title[64] = {};
  // The first in Z order may be another window of the helper (e.g. its IME
  // window); the one it created must be among the process's windows.
  bool found = false;
  for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    GetWindowTextW(w, title, 64);
    if (pid == withWindow.Pid() && std::wstring(title) == L"Corvane util test window") found = true;
  }
  EXPECT_TRUE(found);

  // A process without windows, and one that has ended.
  utiltest::Helper noWindow;
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneNoWindow");
  ASSERT_TRUE(utiltest::WriteText(dir + L"f", "x"));
  ASSERT_TRUE(noWindow.Start(L"--hold", dir + L"f"));
  EXPECT_EQ(corvane::FindProcessTopWindow(noWindow.Pid()), nullptr);
  const DWORD ended = withWindow.Pid();
  withWindow.Stop();
  EXPECT_EQ(corvane::FindProcessTopWindow(ended), nullptr);
  noWindow.Stop();
  utiltest::RemoveTree(dir);
}

// Ending a process: a program that ends when its window is asked to close
// is left to end by itself (its own exit code; it is not terminated), one
// that stays after the close message and one without a window are
// terminated.
TEST(EndProcess, AsksTheWindowFirstAndTerminatesWhatStays) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneEndProcess");
  ASSERT_TRUE(utiltest::WriteText(dir + L"f", "x"));
  struct Case {
    const wchar_t* mode;
    std::wstring argument;
    bool terminated;
    DWORD exitCode;
    corvane::EndProcessWaits waits;
  };
  // The program that closes gets long to do it (a window closes slowly
  // under an emulated Wine, and this is about what happens, not how fast);
  // the others get the installer's own waits.
  const Case cases[] = {{L"--closing", L"Corvane closing window", false, 9, {15000, 5000}},
                        {L"--window", L"Corvane staying window", true, 0, {}},
                        {L"--hold", dir + L"f", true, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.mode));
    utiltest::Helper helper;
    ASSERT_TRUE(helper.Start(c.mode, c.argument)) << "the helper could not start (is DISPLAY set?)";
    corvane::ScopedHandle process(
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, helper.Pid()));
    ASSERT_TRUE(process);
    const corvane::EndProcessOutcome outcome = corvane::EndProcess(process.Get(), helper.Pid(), c.waits);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.terminated, c.terminated);
    EXPECT_EQ(outcome.terminateError, 0u);
    DWORD code = 1234;
    EXPECT_TRUE(GetExitCodeProcess(process.Get(), &code));
    EXPECT_EQ(code, c.exitCode);
  }
  // Nothing to end without a handle.
  const corvane::EndProcessOutcome none = corvane::EndProcess(nullptr, 0);
  EXPECT_FALSE(none.ended || none.terminated);
  utiltest::RemoveTree(dir);
}

// The owner as the system reports it, for comparison.
std::wstring OwnerOfThisProcess(size_t& domainLength, size_t& nameLength) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return L"";
  corvane::ScopedHandle token(raw);
  BYTE buffer[512];
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &size)) return L"";
  wchar_t name[260], domain[260];
  DWORD n = 260, d = 260;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, name, &n, domain, &d, &use))
    return L"";
  domainLength = wcslen(domain);
  nameLength = wcslen(name);
  return std::wstring(domain) + L"\\" + name;
}

TEST(ProcessOwner, NamesTheOwnerOfAProcess) {
  size_t domainLength = 0, nameLength = 0;
  const std::wstring expected = OwnerOfThisProcess(domainLength, nameLength);
  ASSERT_FALSE(expected.empty());

  wchar_t owner[260] = {};
  ASSERT_NE(corvane::GetProcessUserName(GetCurrentProcessId(), owner, 260), 0);
  EXPECT_EQ(std::wstring(owner), expected);

  // Another process (under Wine every process has the same owner).
  utiltest::Helper other;
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneOwner");
  ASSERT_TRUE(utiltest::WriteText(dir + L"f", "x"));
  ASSERT_TRUE(other.Start(L"--hold", dir + L"f"));
  wchar_t otherOwner[260] = {};
  ASSERT_NE(corvane::GetProcessUserName(other.Pid(), otherOwner, 260), 0);
  EXPECT_EQ(std::wstring(otherOwner), expected);
  EXPECT_EQ(corvane::IsServiceOrSystemProcess(other.Pid()), 0);
  other.Stop();
  utiltest::RemoveTree(dir);

  // Capacity: domain, "\", name and the terminator, exactly; one less fails
  // without a log line.
  const uint32_t exact = static_cast<uint32_t>(domainLength + nameLength + 2);
  CapturedLog log;
  std::vector<wchar_t> buffer(exact, L'#');
  EXPECT_NE(corvane::GetProcessUserName(GetCurrentProcessId(), buffer.data(), exact), 0);
  EXPECT_EQ(std::wstring(buffer.data()), expected);
  EXPECT_EQ(corvane::GetProcessUserName(GetCurrentProcessId(), buffer.data(), exact - 1), 0);
  EXPECT_EQ(corvane::GetProcessUserName(GetCurrentProcessId(), buffer.data(), 0), 0);
  std::printf("owner under this prefix: %ls\n", expected.c_str());
  EXPECT_TRUE(log.lines.empty()) << log.Dump();
}

TEST(ProcessOwner, UnreadableOwnerCountsAsSystem) {
  // A process id that names no process (ids are multiples of 4).
  const DWORD noProcess = 0x7FFFFFF1;
  CapturedLog log;
  wchar_t owner[260] = {};
  EXPECT_EQ(corvane::GetProcessUserName(noProcess, owner, 260), 0);
  ASSERT_EQ(log.lines.size(), 1u) << log.Dump();
  EXPECT_EQ(log.lines[0].level, 3);
  EXPECT_EQ(log.lines[0].source, ".\\StdAfx");
  EXPECT_EQ(log.lines[0].text.rfind("OpenProcess Failed LastError=", 0), 0u) << log.Dump();

  EXPECT_EQ(corvane::IsServiceOrSystemProcess(noProcess), 1);
  EXPECT_TRUE(log.Has(1, ".\\StdAfx", "Process(" + std::to_string(noProcess) + ") is system")) << log.Dump();
}

TEST(ProcessOwner, ThisProcessIsAnOrdinaryOne) {
  CapturedLog log;
  EXPECT_EQ(corvane::IsServiceOrSystemProcess(GetCurrentProcessId()), 0);
  EXPECT_TRUE(log.lines.empty()) << log.Dump();
}

TEST(ProcessOwner, ServiceAndSystemAccountsAreTheirSids) {
  // By SID, not by account name: "NT AUTHORITY\\SYSTEM" is
  // "NT-AUTORIT\u00c4T\\SYSTEM" on German Windows, and services running as
  // "NT SERVICE\\..." or LocalService/NetworkService are protected too.
  struct Case {
    const wchar_t* sid;
    int expected;
  };
  const Case cases[] = {
      {L"S-1-5-18", 1},                                                          // LocalSystem
      {L"S-1-5-19", 1},                                                          // LocalService
      {L"S-1-5-20", 1},                                                          // NetworkService
      {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", 1},   // NT SERVICE\TrustedInstaller
      {L"S-1-5-80-0", 1},                                                        // all services
      {L"S-1-5-21-0-0-0-1000", 0},                                               // a user (Wine's)
      {L"S-1-5-21-1004336348-1177238915-682003330-500", 0},                      // a local Administrator
      {L"S-1-5-32-544", 0},
      {L"S-1-1-0", 0},
      {L"S-1-5-6", 0},   // the SERVICE group is no account a process runs as
      {L"S-1-5-81", 0},  // neighbour of the service SIDs' authority
  };
  for (const Case& c : cases) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(c.sid, &sid)) << Narrow(c.sid);
    EXPECT_EQ(corvane::IsServiceOrSystemSid(sid), c.expected) << Narrow(c.sid);
    LocalFree(sid);
  }
  EXPECT_EQ(corvane::IsServiceOrSystemSid(nullptr), 0);
}

}  // namespace

TEST(ScopedBstr, OwnsItsStringWithEmbeddedNulsAndHandsItOver) {
  const wchar_t text[] = L"a\0b";
  corvane::ScopedBstr s(text, 3);
  ASSERT_TRUE(s);
  EXPECT_EQ(s.Length(), 3u);
  EXPECT_EQ(std::wstring(s.Get(), s.Length()), std::wstring(text, 3));
  corvane::ScopedBstr moved(std::move(s));
  EXPECT_FALSE(s);
  EXPECT_EQ(moved.Length(), 3u);
  BSTR taken = moved.Release();
  EXPECT_FALSE(moved);
  SysFreeString(taken);
  *moved.Receive() = SysAllocString(L"out");
  EXPECT_EQ(moved.Length(), 3u);
  EXPECT_EQ(corvane::ScopedBstr(nullptr).Length(), 0u);
}
