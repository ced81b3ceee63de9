// Queries about the running operating system.
#pragma once

#include <cstdint>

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

}  // namespace corvane
