// The OS version code under prefixes set to different Windows versions.
// Argument: --expect=CODE (hex or decimal), the code the prefix must give.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/Status.h"
#include "util/OsUtil.h"

namespace {

long g_expected = 0;
bool g_haveExpected = false;

struct KernelVersion {
  DWORD major = 0, minor = 0, build = 0;
};

// What the kernel reports through RtlGetVersion, which (unlike GetVersionEx)
// ignores the executable's declared compatibility.
KernelVersion RtlVersion() {
  using Fn = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  KernelVersion v;
  if (!fn) return v;
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (fn(&info) != 0) return v;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.build = info.dwBuildNumber;
  return v;
}

}  // namespace

TEST(OsVersion, CodeMatchesThePrefixVersion) {
  ASSERT_TRUE(g_haveExpected) << "pass --expect=CODE";
  KernelVersion kernel = RtlVersion();
  EXPECT_EQ(corvane::GetOsVersionCode(), static_cast<int32_t>(g_expected))
      << "kernel reports " << kernel.major << "." << kernel.minor << "." << kernel.build;
}

TEST(OsVersion, NtVersionNumbersAreTheKernelsWithoutBuildFlags) {
  uint32_t major = 0, minor = 0, build = 0;
  ASSERT_EQ(corvane::GetNtVersionNumbers(&major, &minor, &build), corvane::KY_OK);
  KernelVersion kernel = RtlVersion();
  EXPECT_EQ(major, kernel.major);
  EXPECT_EQ(minor, kernel.minor);
  // The raw build number carries flag bits above bit 15 (0xF0000000 on
  // free builds); only the number itself is returned.
  EXPECT_EQ(build, kernel.build & 0xFFFF);
  EXPECT_LE(build, 0xFFFFu);

  // Every output is optional.
  EXPECT_EQ(corvane::GetNtVersionNumbers(nullptr, nullptr, nullptr), corvane::KY_OK);
  uint32_t onlyMinor = 12345;
  EXPECT_EQ(corvane::GetNtVersionNumbers(nullptr, &onlyMinor, nullptr), corvane::KY_OK);
  EXPECT_EQ(onlyMinor, minor);
}

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--expect=", 9) == 0) {
      g_expected = std::strtol(argv[i] + 9, nullptr, 0);
      g_haveExpected = true;
    }
  }
  return RUN_ALL_TESTS();
}
