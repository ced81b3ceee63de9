#include "package/ExtractFiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "container_builder.h"
#include "win_test_util.h"

using corvane::testing::MakeSmallContainer;
using corvane::testing::RawList;
using corvane::testing::RawTrailer;

namespace {

std::wstring TempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  wchar_t name[64];
  wsprintfW(name, L"corvane-test-%08X\\", GetTickCount() ^ GetCurrentProcessId() ^ rand());
  std::wstring dir = std::wstring(base) + name;
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(path, bytes)) << "cannot write the fixture";
}

std::string ReadBytes(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "<missing>";
  return corvane::wintest::ReadFileBytes(path);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Body(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 31);
  return s;
}

class ExtractFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = TempDir(); }
  void TearDown() override { RemoveTree(dir_); }
  static void RemoveTree(const std::wstring& dir) {  // dir ends with a backslash
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(dir + name + L"\\");
        else DeleteFileW((dir + name).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }
  std::wstring Container(const std::string& bytes) {
    std::wstring path = dir_ + L"CombineFile.combine";
    WriteBytes(path, bytes);
    return path;
  }
  std::wstring dir_;
};

}  // namespace

TEST(FileInfo, StartsUnloaded) {
  CFileInfo info;
  EXPECT_EQ(info.dwSize, 0xFFFFFFFFu);
  EXPECT_EQ(info.byFlags, 0);
  EXPECT_TRUE(info.strPath.empty());
}

TEST_F(ExtractFilesTest, ShippedShapeLoadsAndExtracts) {
  std::string pf = Body(7676505, 1);
  std::string x64 = Body(1506, 2), x86 = Body(1506, 3), x86_64 = Body(1530, 4);
  std::string reg = x64 + x86 + x86_64;
  reg += RawList({{0, 1506, 0, "x64.reg"}, {1506, 1506, 0, "x86.reg"}, {3012, 1530, 0, "x86_64.reg"}}, 7676505);
  pf += reg + Body(4961932, 5);
  pf += RawList({{0, 7676505, 0, "Big1.bin"}, {7676505, 4613, 0x80, "Reg"}, {7681118, 4961932, 0, "Big2.bin"}}, 0);
  std::wstring path = Container(pf + RawList({{0, 12643116, 0x80, "PackageFiles"}}, 0) + RawTrailer());

  CExtractFiles files;
  ASSERT_TRUE(files.LoadFileList(path));
  struct Want {
    const wchar_t* path;
    const wchar_t* name;
    DWORD offset, size;
  };
  const std::vector<Want> want = {
      {L"\\PackageFiles\\Big2.bin", L"Big2.bin", 7681118, 4961932},
      {L"\\PackageFiles\\Reg\\x86_64.reg", L"x86_64.reg", 7679517, 1530},
      {L"\\PackageFiles\\Reg\\x86.reg", L"x86.reg", 7678011, 1506},
      {L"\\PackageFiles\\Reg\\x64.reg", L"x64.reg", 7676505, 1506},
      {L"\\PackageFiles\\Big1.bin", L"Big1.bin", 0, 7676505},
  };
  const auto& list = files.GetFileList();
  ASSERT_EQ(list.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(list[i].strPath, want[i].path);
    EXPECT_EQ(list[i].strName, want[i].name);
    EXPECT_EQ(list[i].dwOffset, want[i].offset) << i;
    EXPECT_EQ(list[i].dwSize, want[i].size) << i;
    EXPECT_EQ(list[i].byFlags, 0);
  }
  ASSERT_TRUE(files.Extract(L"\\PackageFiles\\Reg\\x86.reg", dir_ + L"out\\Reg\\x86.reg"));
  EXPECT_TRUE(ReadBytes(dir_ + L"out\\Reg\\x86.reg") == x86);
  ASSERT_TRUE(files.Extract(L"\\PackageFiles\\Reg\\x86_64.reg", dir_ + L"x86_64.reg"));
  EXPECT_TRUE(ReadBytes(dir_ + L"x86_64.reg") == x86_64);
}

TEST_F(ExtractFilesTest, ExtractRules) {
  // Top level: "empty.dat" (size 0), "same.txt" twice (the last stored wins),
  // and the PackageFiles directory of the small fixture.
  auto small = MakeSmallContainer();
  std::string body = small.bytes.substr(0, small.package_files_record);  // PackageFiles region
  size_t pf_size = body.size();
  body += "first";
  body += "second!";
  std::string top = RawList({{0, static_cast<uint32_t>(pf_size), 0x80, "PackageFiles"},
                             {static_cast<uint32_t>(pf_size), 0, 0, "empty.dat"},
                             {static_cast<uint32_t>(pf_size), 5, 0, "same.txt"},
                             {static_cast<uint32_t>(pf_size + 5), 7, 0, "same.txt"}},
                            0);
  std::wstring path = Container(body + top + RawTrailer());
  CExtractFiles files;
  ASSERT_TRUE(files.LoadFileList(path));

  EXPECT_TRUE(files.Extract(L"same.txt", dir_ + L"same.txt"));
  EXPECT_EQ(ReadBytes(dir_ + L"same.txt"), "second!");

  EXPECT_TRUE(files.Extract(L"empty.dat", dir_ + L"empty.dat"));
  EXPECT_TRUE(Exists(dir_ + L"empty.dat"));
  EXPECT_EQ(ReadBytes(dir_ + L"empty.dat"), "");

  // An existing destination is truncated, and folders on the way are made.
  CreateDirectoryW((dir_ + L"a").c_str(), nullptr);
  CreateDirectoryW((dir_ + L"a\\b").c_str(), nullptr);
  WriteBytes(dir_ + L"a\\b\\c.txt", std::string(100, 'z'));
  EXPECT_TRUE(files.Extract(L"\\PackageFiles\\Reg\\x.reg", dir_ + L"a\\b\\c.txt"));
  EXPECT_EQ(ReadBytes(dir_ + L"a\\b\\c.txt"), "[x]");
  EXPECT_TRUE(files.Extract(L"\\PackageFiles\\a.txt", dir_ + L"deep\\er\\est\\a.txt"));
  EXPECT_EQ(ReadBytes(dir_ + L"deep\\er\\est\\a.txt"), "hello");

  // Paths compare exactly, case included.
  EXPECT_FALSE(files.Extract(L"\\packagefiles\\a.txt", dir_ + L"x.txt"));
  EXPECT_FALSE(files.Extract(L"\\PackageFiles\\A.TXT", dir_ + L"x.txt"));
  EXPECT_FALSE(files.Extract(L"PackageFiles\\a.txt", dir_ + L"x.txt"));
  EXPECT_FALSE(files.Extract(L"\\PackageFiles\\Reg", dir_ + L"x.txt"));  // directories are not listed
  EXPECT_FALSE(Exists(dir_ + L"x.txt"));

  // No destination, nothing created.
  EXPECT_FALSE(files.Extract(L"\\PackageFiles\\a.txt", L""));

  // A destination without any '.' is a folder: it is made, the copy fails.
  std::wstring folder = dir_ + L"NoDotHere";
  EXPECT_FALSE(files.Extract(L"\\PackageFiles\\a.txt", folder));
  DWORD attributes = GetFileAttributesW(folder.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(ExtractFilesTest, ThreadsExtractingThroughTheHeldHandleGetWholeFiles) {
  // The reader moves the held handle's file pointer: two threads extracting
  // at once must still each get their own bytes (both files span several
  // copy buffers).
  std::string one = Body(700 * 1024, 1), two = Body(900 * 1024, 2);
  std::string region = one + two +
                       RawList({{0, static_cast<uint32_t>(one.size()), 0, "one.bin"},
                                {static_cast<uint32_t>(one.size()), static_cast<uint32_t>(two.size()), 0, "two.bin"}},
                               0);
  std::wstring path =
      Container(region + RawList({{0, static_cast<uint32_t>(region.size()), 0x80, "PackageFiles"}}, 0) + RawTrailer());
  corvane::ScopedFileHandle held(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(held);
  CExtractFiles files;
  ASSERT_TRUE(files.LoadFileList(std::move(held), path));

  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto extract = [&](const wchar_t* name, const std::string& want, int* wrong) {
    WaitForSingleObject(go, 10000);
    for (int i = 0; i < 40; ++i) {
      std::wstring out = dir_ + name + std::to_wstring(i);
      if (!files.Extract(std::wstring(L"\\PackageFiles\\") + name, out) || ReadBytes(out) != want) ++*wrong;
      DeleteFileW(out.c_str());
    }
  };
  int wrongOne = 0, wrongTwo = 0;
  std::thread first(extract, L"one.bin", std::cref(one), &wrongOne);
  std::thread second(extract, L"two.bin", std::cref(two), &wrongTwo);
  SetEvent(go);
  first.join();
  second.join();
  CloseHandle(go);
  EXPECT_EQ(wrongOne, 0);
  EXPECT_EQ(wrongTwo, 0);
}

TEST_F(ExtractFilesTest, DamagedContainers) {
  CExtractFiles missing;
  EXPECT_FALSE(missing.LoadFileList(dir_ + L"no-such.combine"));

  auto small = MakeSmallContainer();
  std::string bad = small.bytes;
  bad[bad.size() - 25] = 't';  // trailer text
  CExtractFiles damaged;
  EXPECT_FALSE(damaged.LoadFileList(Container(bad)));
  EXPECT_TRUE(damaged.GetFileList().empty());

  // A container that shrinks after loading: Extract stops at its end.
  std::wstring path = Container(small.bytes);
  CExtractFiles files;
  ASSERT_TRUE(files.LoadFileList(path));
  WriteBytes(path, small.bytes.substr(0, 2));
  EXPECT_FALSE(files.Extract(L"\\PackageFiles\\a.txt", dir_ + L"a.txt"));
  EXPECT_EQ(ReadBytes(dir_ + L"a.txt"), "he");
  DeleteFileW(path.c_str());
  EXPECT_FALSE(files.Extract(L"\\PackageFiles\\a.txt", dir_ + L"a2.txt"));
  EXPECT_FALSE(Exists(dir_ + L"a2.txt"));
}

TEST_F(ExtractFilesTest, CodePageNamesFollowTheSystemCodePage) {
  if (GetACP() != 936) GTEST_SKIP() << "needs ANSI code page 936 (run with a Chinese locale)";
  // "说明.txt" and a directory "驱动" in GBK.
  std::string name = "\xCB\xB5\xC3\xF7.txt";
  std::string dir = "\xC7\xFD\xB6\xAF";
  std::string region = "body" + RawList({{0, 4, 0, name}}, 0);
  std::wstring path = Container(region + RawList({{0, static_cast<uint32_t>(region.size()), 0x80, dir}}, 0) +
                                RawTrailer());
  CExtractFiles files;
  ASSERT_TRUE(files.LoadFileList(path));
  ASSERT_EQ(files.GetFileList().size(), 1u);
  EXPECT_EQ(files.GetFileList()[0].strName, L"\u8bf4\u660e.txt");
  EXPECT_EQ(files.GetFileList()[0].strPath, L"\\\u9a71\u52a8\\\u8bf4\u660e.txt");
  EXPECT_TRUE(files.Extract(L"\\\u9a71\u52a8\\\u8bf4\u660e.txt", dir_ + L"\u8bf4\u660e.txt"));
  EXPECT_EQ(ReadBytes(dir_ + L"\u8bf4\u660e.txt"), "body");
}
