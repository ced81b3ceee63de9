// Queries about the running operating system.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace corvane {

// The kernel's own version numbers (RtlGetNtVersionNumbers of ntdll), which
// do not depend on the compatibility the executable declares. Each output is
// optional; the build number is returned without its flag bits (low 16 bits).
// 0, or 0xE0600007 when ntdll or the function is not available.
uint32_t GetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build);

// One ordered code per Windows version, so that later versions compare
// larger: 0x95 (95), 0x98 (98), 0x104 (NT 4.0), 0x120 (2000), 0x121 (XP and
// XP x64), 0x123 (Server 2003), 0x225 (Vista), 0x228 (Server 2008 and 2008
// R2), 0x229 (7), 0x408 (8), 0x603 (8.1), 0x1000 (10 and 11), -1 for anything
// else.
int32_t GetOsVersionCode();

inline constexpr int32_t kOsWin95 = 0x95;
inline constexpr int32_t kOsWin98 = 0x98;
inline constexpr int32_t kOsNt4 = 0x104;
inline constexpr int32_t kOsWin2000 = 0x120;
inline constexpr int32_t kOsWinXp = 0x121;
inline constexpr int32_t kOsServer2003 = 0x123;
inline constexpr int32_t kOsVista = 0x225;
inline constexpr int32_t kOsServer2008 = 0x228;
inline constexpr int32_t kOsWin7 = 0x229;
inline constexpr int32_t kOsWin8 = 0x408;
inline constexpr int32_t kOsWin81 = 0x603;
inline constexpr int32_t kOsWin10 = 0x1000;
inline constexpr int32_t kOsUnknown = -1;

// 1 when this process runs under WOW64 (a 32-bit process on 64-bit Windows),
// else 0 (also when IsWow64Process is missing or fails).
int IsWow64();

// 1 when the native processor architecture is x64 or Itanium, else 0 (also
// when GetNativeSystemInfo is missing).
int Is64BitOs();

// The system default language (GetSystemDefaultLangID, widened).
// 0, or 0xE0600007 when no output is given.
uint32_t GetSystemDefaultLanguage(uint32_t* language);

// Enables (flag non-zero) or disables (0) a privilege, e.g. "SeDebugPrivilege",
// in this process's token. 1 when the token was adjusted and the process
// holds the privilege, else 0.
int EnablePrivilege(const wchar_t* name, int flag);

// The first top-level window, in Z order from the top, created by a thread of
// the process; null when it has none.
HWND FindProcessTopWindow(DWORD pid);

// "DOMAIN\name" of the account that owns the process. Non-zero on success;
// 0 when the owner cannot be read or the capacity (characters, terminator
// included) is too small.
int GetProcessUserName(DWORD pid, wchar_t* buffer, uint32_t capacity);

// 1 for the accounts services and the system run as: LocalSystem
// (S-1-5-18), LocalService (S-1-5-19), NetworkService (S-1-5-20) and the
// accounts of single services ("NT SERVICE\...", S-1-5-80-...). Compared as
// SIDs: account names are translated on some Windows versions. Else 0.
int IsServiceOrSystemSid(PSID sid);

// 1 when the open process must not be ended: its user is a service or
// system account (or cannot be read), it runs in session 0 (where services
// run), or the system marks it critical or protected (where the system can
// tell). Else 0. `process` needs query access; `pid` names it in the log.
int IsProtectedProcess(HANDLE process, DWORD pid);

// 1 when the process must not be ended (IsProtectedProcess), also when it
// cannot be opened. Else 0.
int IsServiceOrSystemProcess(DWORD pid);

// `text` with its %VARIABLES% expanded from the system's environment only
// (ExpandEnvironmentStringsForUserW without a user), never from this
// process's, which the user sets. Empty when it cannot be expanded.
std::wstring ExpandFromSystemEnvironment(const std::wstring& text);

}  // namespace corvane
