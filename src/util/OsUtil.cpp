#include "util/OsUtil.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>
#include <memory>

#include "base/Log.h"
#include "base/Status.h"
#include "util/ScopedHandle.h"
#include "util/SystemLibrary.h"

namespace corvane {
namespace {

using RtlGetNtVersionNumbersFn = void(WINAPI*)(DWORD* major, DWORD* minor, DWORD* build);

// Looked up once per process; every thread that races here writes the same
// value, so a relaxed atomic is all the ordering needed.
std::atomic<RtlGetNtVersionNumbersFn> g_rtlGetNtVersionNumbers{nullptr};

RtlGetNtVersionNumbersFn LookUpRtlGetNtVersionNumbers() {
  RtlGetNtVersionNumbersFn fn = g_rtlGetNtVersionNumbers.load(std::memory_order_relaxed);
  if (fn) return fn;
  // ntdll is in every process; it is never loaded here, only found.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return nullptr;
  fn = GetTypedProcAddress<RtlGetNtVersionNumbersFn>(ntdll, "RtlGetNtVersionNumbers");
  if (fn) g_rtlGetNtVersionNumbers.store(fn, std::memory_order_relaxed);
  return fn;
}

}  // namespace

uint32_t GetNtVersionNumbers(uint32_t* major, uint32_t* minor, uint32_t* build) {
  RtlGetNtVersionNumbersFn fn = LookUpRtlGetNtVersionNumbers();
  if (!fn) return KY_E_INVALID_PARAMETER;
  DWORD ma = 0, mi = 0, bu = 0;
  fn(&ma, &mi, &bu);
  if (major) *major = ma;
  if (minor) *minor = mi;
  // The high bits of the build number flag checked and free builds.
  if (build) *build = bu & 0xFFFF;
  return KY_OK;
}

int32_t GetOsVersionCode() {
  // Windows 8 and later report 6.2 to programs that do not declare support
  // for them; the kernel's own numbers tell 8, 8.1 and 10 apart.
  uint32_t major = 0, minor = 0;
  if (GetNtVersionNumbers(&major, &minor, nullptr) == KY_OK) {
    if (major == 10 && minor == 0) return kOsWin10;
    if (major == 6 && minor == 3) return kOsWin81;
    if (major == 6 && minor == 2) return kOsWin8;
  }

  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof info;  // the 284-byte extended record
  static_assert(sizeof(OSVERSIONINFOEXW) == 284, "extended version record");
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info))) return kOsUnknown;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  const bool workstation = info.wProductType == VER_NT_WORKSTATION;
  switch (info.dwMajorVersion) {
    case 4:
      if (info.dwMinorVersion == 0) {
        if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return kOsWin95;
        if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) return kOsNt4;
      }
      if (info.dwMinorVersion == 10) return kOsWin98;
      break;
    case 5:
      if (info.dwMinorVersion == 0) return kOsWin2000;
      if (info.dwMinorVersion == 1) return kOsWinXp;
      if (info.dwMinorVersion == 2) return workstation ? kOsWinXp : kOsServer2003;
      break;
    case 6:
      if (info.dwMinorVersion == 0) return workstation ? kOsVista : kOsServer2008;
      if (info.dwMinorVersion == 1) return workstation ? kOsWin7 : kOsServer2008;
      break;
    default:
      break;
  }
  return kOsUnknown;
}

int IsWow64() {
  // Looked up at run time: systems before XP SP2 lack the function.
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto isWow64Process = GetTypedProcAddress<IsWow64ProcessFn>(::GetModuleHandleW(L"kernel32"), "IsWow64Process");
  if (!isWow64Process) return 0;
  BOOL wow64 = FALSE;
  if (!isWow64Process(::GetCurrentProcess(), &wow64)) return 0;
  return wow64 ? 1 : 0;
}

int Is64BitOs() {
  using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  auto getNativeSystemInfo =
      GetTypedProcAddress<GetNativeSystemInfoFn>(::GetModuleHandleW(L"kernel32"), "GetNativeSystemInfo");
  if (!getNativeSystemInfo) return 0;
  SYSTEM_INFO info = {};
  getNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
             ? 1
             : 0;
}

}  // namespace corvane

// ---------------------------------------------------------------------------
// Process queries.

namespace corvane {
namespace {

constexpr const char* kProcessSource = ".\\StdAfx";

struct HeapBlockFree {
  void operator()(void* block) const { std::free(block); }
};

}  // namespace

uint32_t GetSystemDefaultLanguage(uint32_t* language) {
  if (!language) return KY_E_INVALID_PARAMETER;
  *language = static_cast<uint32_t>(::GetSystemDefaultLangID());
  return KY_OK;
}

int EnablePrivilege(const wchar_t* name, int flag) {
  if (!name) return 0;
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &rawToken)) return 0;
  ScopedHandle token(rawToken);
  LUID luid = {};
  if (!::LookupPrivilegeValueW(nullptr, name, &luid)) return 0;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Luid = luid;
  privileges.Privileges[0].Attributes = flag ? SE_PRIVILEGE_ENABLED : 0;
  if (!::AdjustTokenPrivileges(token.Get(), FALSE, &privileges, sizeof privileges, nullptr, nullptr)) return 0;
  // Success with ERROR_NOT_ALL_ASSIGNED: the token does not hold the privilege.
  return ::GetLastError() == ERROR_NOT_ALL_ASSIGNED ? 0 : 1;
}

HWND FindProcessTopWindow(DWORD pid) {
  for (HWND window = ::GetTopWindow(nullptr); window; window = ::GetWindow(window, GW_HWNDNEXT)) {
    DWORD owner = 0;
    if (::GetWindowThreadProcessId(window, &owner) && owner == pid) return window;
  }
  return nullptr;
}

int GetProcessUserName(DWORD pid, wchar_t* buffer, uint32_t capacity) {
  // Other users' processes can be opened with the debug privilege only; its
  // result does not matter here, OpenProcess reports what counts.
  EnablePrivilege(L"SeDebugPrivilege", 1);

  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) {
    WriteLog(kLogError, kProcessSource, __LINE__, "OpenProcess Failed LastError=%d",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(process.Get(), TOKEN_QUERY, &rawToken)) {
    WriteLog(kLogError, kProcessSource, __LINE__, "OpenProcessToken Failed LastError=%d",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  ScopedHandle token(rawToken);

  DWORD size = 0;
  ::GetTokenInformation(token.Get(), TokenUser, nullptr, 0, &size);
  std::unique_ptr<void, HeapBlockFree> user(size ? std::malloc(size) : nullptr);
  if (!user || !::GetTokenInformation(token.Get(), TokenUser, user.get(), size, &size)) {
    WriteLog(kLogError, kProcessSource, __LINE__, "GetTokenInformation Failed LastError=%d",
             static_cast<int>(::GetLastError()));
    return 0;
  }

  wchar_t name[260] = {};
  wchar_t domain[260] = {};
  DWORD nameLength = 260, domainLength = 260;
  SID_NAME_USE use = SidTypeUnknown;
  if (!::LookupAccountSidW(nullptr, static_cast<TOKEN_USER*>(user.get())->User.Sid, name, &nameLength, domain,
                           &domainLength, &use)) {
    WriteLog(kLogError, kProcessSource, __LINE__, "LookupAccountSid Failed LastError=%d",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  nameLength = static_cast<DWORD>(wcsnlen(name, 259));
  domainLength = static_cast<DWORD>(wcsnlen(domain, 259));
  if (!buffer || capacity < nameLength + domainLength + 2) return 0;
  wmemcpy(buffer, domain, domainLength);
  buffer[domainLength] = L'\\';
  wmemcpy(buffer + domainLength + 1, name, nameLength);
  buffer[domainLength + 1 + nameLength] = L'\0';
  return 1;
}

int IsServiceOrSystemSid(PSID sid) {
  if (!sid || !::IsValidSid(sid)) return 0;
  if (::IsWellKnownSid(sid, WinLocalSystemSid) || ::IsWellKnownSid(sid, WinLocalServiceSid) ||
      ::IsWellKnownSid(sid, WinNetworkServiceSid))
    return 1;
  // S-1-5-80-...: the account of one service.
  static const SID_IDENTIFIER_AUTHORITY kNt = SECURITY_NT_AUTHORITY;
  const SID_IDENTIFIER_AUTHORITY* authority = ::GetSidIdentifierAuthority(sid);
  if (authority && std::memcmp(authority, &kNt, sizeof kNt) == 0 && *::GetSidSubAuthorityCount(sid) >= 1 &&
      *::GetSidSubAuthority(sid, 0) == SECURITY_SERVICE_ID_BASE_RID)
    return 1;
  return 0;
}

namespace {

using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kProcessBreakOnTermination = 29;     // ULONG: non-zero for a critical process
constexpr ULONG kProcessProtectionInformation = 61;  // BYTE: non-zero for a protected process
constexpr LONG kStatusInvalidInfoClass = static_cast<LONG>(0xC0000003);
constexpr LONG kStatusNotImplemented = static_cast<LONG>(0xC0000002);

// 1 set, 0 clear, -1 unreadable. A class the system does not know (older
// Windows, Wine) reads as clear: the system has no such processes.
int ProcessFlag(HANDLE process, ULONG infoClass, ULONG size) {
  static const auto query =
      GetTypedProcAddress<NtQueryInformationProcessFn>(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess");
  if (!query) return 0;
  ULONG value = 0, got = 0;
  const LONG status = query(process, infoClass, &value, size, &got);
  if (status == kStatusInvalidInfoClass || status == kStatusNotImplemented) return 0;
  if (status < 0) return -1;
  return (size == 1 ? (value & 0xFF) : value) != 0 ? 1 : 0;
}

}  // namespace

int IsProtectedProcess(HANDLE process, DWORD pid) {
  HANDLE rawToken = nullptr;
  if (!process || !::OpenProcessToken(process, TOKEN_QUERY, &rawToken)) {
    // Fail closed: a process whose owner cannot be read is never ended.
    WriteLog(kLogInfo, kProcessSource, __LINE__, "Process(%d) is system", static_cast<int>(pid));
    return 1;
  }
  ScopedHandle token(rawToken);
  BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  DWORD session = 0, got = 0;
  if (!::GetTokenInformation(token.Get(), TokenUser, user, sizeof user, &got) ||
      !::GetTokenInformation(token.Get(), TokenSessionId, &session, sizeof session, &got)) {
    WriteLog(kLogInfo, kProcessSource, __LINE__, "Process(%d) is system", static_cast<int>(pid));
    return 1;
  }
  if (IsServiceOrSystemSid(reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) {
    WriteLog(kLogWarning, kProcessSource, __LINE__, "Process is service or system!");
    return 1;
  }
  if (session == 0) {
    WriteLog(kLogWarning, kProcessSource, __LINE__, "Process(%d) runs in session 0, with the services.",
             static_cast<int>(pid));
    return 1;
  }
  if (ProcessFlag(process, kProcessBreakOnTermination, sizeof(ULONG)) != 0 ||
      ProcessFlag(process, kProcessProtectionInformation, 1) != 0) {
    WriteLog(kLogWarning, kProcessSource, __LINE__, "Process(%d) is critical or protected.", static_cast<int>(pid));
    return 1;
  }
  return 0;
}

int IsServiceOrSystemProcess(DWORD pid) {
  // Other users' processes can be opened with the debug privilege only; its
  // result does not matter here, OpenProcess reports what counts.
  EnablePrivilege(L"SeDebugPrivilege", 1);
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) process.Reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) {
    WriteLog(kLogError, kProcessSource, __LINE__, "OpenProcess Failed LastError=%d",
             static_cast<int>(::GetLastError()));
    WriteLog(kLogInfo, kProcessSource, __LINE__, "Process(%d) is system", static_cast<int>(pid));
    return 1;
  }
  return IsProtectedProcess(process.Get(), pid);
}

std::wstring ExpandFromSystemEnvironment(const std::wstring& text) {
  if (text.find(L'%') == std::wstring::npos) return text;
  using ExpandForUserFn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPWSTR, DWORD);
  static const auto expand = SystemFunction<ExpandForUserFn>(L"userenv.dll", "ExpandEnvironmentStringsForUserW");
  if (!expand) return std::wstring();
  std::vector<wchar_t> out(32768);
  if (!expand(nullptr, text.c_str(), out.data(), static_cast<DWORD>(out.size()))) return std::wstring();
  out.back() = L'\0';
  return out.data();
}

}  // namespace corvane
