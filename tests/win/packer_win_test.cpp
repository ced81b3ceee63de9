// The packer's Windows build: code-page conversion through the Windows API.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "packer.h"

namespace fs = std::filesystem;
using namespace corvane::pack;

TEST(PackerOnWindows, RoundTripWithChineseNames) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  fs::path root = fs::path(tmp) / L"corvane-pack-win";
  fs::remove_all(root);
  fs::create_directories(root / L"PackageFiles" / L"\u9a71\u52a8");
  std::ofstream(root / L"PackageFiles" / L"\u9a71\u52a8" / L"\u8bf4\u660e.txt", std::ios::binary) << "gbk";
  std::ofstream(root / L"PackageFiles" / L"smile-\U0001F600.txt", std::ios::binary) << "x";

  std::string error;
  EXPECT_FALSE(CreateContainer(root / L"PackageFiles", root / L"c", 936, error));
  EXPECT_NE(error.find("cannot be written in code page 936"), std::string::npos) << error;
  fs::remove(root / L"PackageFiles" / L"smile-\U0001F600.txt");

  ASSERT_TRUE(CreateContainer(root / L"PackageFiles", root / L"c", 936, error)) << error;
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(ListContainer(root / L"c", 936, entries, error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].path, "\\PackageFiles\\\xE9\xA9\xB1\xE5\x8A\xA8\\\xE8\xAF\xB4\xE6\x98\x8E.txt");  // UTF-8
  ASSERT_TRUE(ExtractEntry(root / L"c", entries[2].path, root / L"out.txt", 936, error)) << error;
  std::ifstream in(root / L"out.txt", std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(body, "gbk");
  in.close();
  fs::remove_all(root);
}
