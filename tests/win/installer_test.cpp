// Checks the demo installer executable: its package resource, version and
// manifest. Arguments: the installer's path, the container it should carry.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {
std::wstring g_installer, g_container;

std::string ReadBytes(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}
}  // namespace

TEST(Installer, CarriesThePackageAsResource256Name164) {
  HMODULE module = LoadLibraryExW(g_installer.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(164), MAKEINTRESOURCEW(256));
  ASSERT_NE(res, nullptr);
  HGLOBAL loaded = LoadResource(module, res);
  const char* data = static_cast<const char*>(LockResource(loaded));
  std::string resource(data, SizeofResource(module, res));
  std::string container = ReadBytes(g_container);
  ASSERT_FALSE(container.empty());
  EXPECT_TRUE(resource == container);
  EXPECT_EQ(resource.substr(resource.size() - 25, 21), "This is a file list .");

  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                   SizeofResource(module, manifest));
  EXPECT_NE(text.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(text.find("{e2011457-1546-43c5-a5fe-008deee3d3f0}"), std::string::npos);  // Vista
  EXPECT_NE(text.find("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"), std::string::npos);  // 10
  FreeLibrary(module);
}

TEST(Installer, VersionIs2_5_0_35) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(g_installer.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(g_installer.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(5, 2));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(35, 0));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(5, 2));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(35, 0));
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &len));
  EXPECT_STREQ(text, L"2.5.0.35");
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    fprintf(stderr, "usage: corvane_installer_tests INSTALLER.exe CONTAINER\n");
    return 2;
  }
  auto wide = [](const char* s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    w.resize(n - 1);
    return w;
  };
  g_installer = wide(argv[1]);
  g_container = wide(argv[2]);
  return RUN_ALL_TESTS();
}
