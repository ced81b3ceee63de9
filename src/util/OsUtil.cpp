#include "util/OsUtil.h"

#include <windows.h>

#include <atomic>

#include "support/SupportStatus.h"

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
  fn = reinterpret_cast<RtlGetNtVersionNumbersFn>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetNtVersionNumbers")));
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
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32");
  auto isWow64Process =
      kernel32 ? reinterpret_cast<IsWow64ProcessFn>(::GetProcAddress(kernel32, "IsWow64Process")) : nullptr;
  if (!isWow64Process) return 0;
  BOOL wow64 = FALSE;
  if (!isWow64Process(::GetCurrentProcess(), &wow64)) return 0;
  return wow64 ? 1 : 0;
}

int Is64BitOs() {
  using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32");
  auto getNativeSystemInfo =
      kernel32 ? reinterpret_cast<GetNativeSystemInfoFn>(::GetProcAddress(kernel32, "GetNativeSystemInfo")) : nullptr;
  if (!getNativeSystemInfo) return 0;
  SYSTEM_INFO info = {};
  getNativeSystemInfo(&info);
  return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                 info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64
             ? 1
             : 0;
}

}  // namespace corvane
