// Version-aware extraction of product files (CPackageParser::ExtractFile).
// Arguments: --fixtures=Z:/folder/with/corvane_package_fixture_v{1,2,3}.dll
//            --helper=Z:/path/corvane_util_helper.exe
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/Log.h"
#include "capturing_logger.h"
#include "core/container_format.h"
#include "package/PackageParser.h"
#include "packed_container.h"
#include "util/FileUtils.h"
#include "win_test_util.h"

using namespace corvane::wintest;
using corvane::testing::DirNode;
using corvane::testing::FileNode;
using corvane::testing::PackedContainer;

namespace {

std::wstring g_fixtures, g_helper;

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ExtractFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = corvane::ExchangeProcessLogger(&log_);
    dir_ = TempPath(L"corvane-package-test-" + std::to_wstring(GetCurrentProcessId()) + L"\\");
    CreateDirectoryW(dir_.c_str(), nullptr);
    v1_ = ReadFileBytes(g_fixtures + L"\\corvane_package_fixture_v1.dll");
    v2_ = ReadFileBytes(g_fixtures + L"\\corvane_package_fixture_v2.dll");
    v3_ = ReadFileBytes(g_fixtures + L"\\corvane_package_fixture_v3.dll");
    ASSERT_FALSE(v1_.empty() || v2_.empty() || v3_.empty()) << "pass --fixtures=";
    const std::string container = PackedContainer({DirNode(
        "PackageFiles",
        {FileNode("m.dll", v2_), FileNode("notes.txt", "new notes"), FileNode("plain.dll", "not a PE file")})});
    ASSERT_FALSE(container.empty());
    ASSERT_TRUE(WriteFileBytes(dir_ + L"CombineFile.combine", container));
    ASSERT_TRUE(parser_.Extractor().LoadFileList(dir_ + L"CombineFile.combine"));
    CreateDirectoryW((dir_ + L"dest").c_str(), nullptr);
  }
  void TearDown() override {
    corvane::ExchangeProcessLogger(previous_);
    DeleteDirectoryTree(dir_.c_str());
  }
  // No temporary "*.kyf" file may stay behind in the destination folder.
  std::vector<std::wstring> Leftovers() {
    std::vector<std::wstring> out;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW((dir_ + L"dest\\*.kyf").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return out;
    do out.push_back(data.cFileName);
    while (FindNextFileW(h, &data));
    FindClose(h);
    return out;
  }

  corvane::CapturingLogger log_;
  corvane::ILogger* previous_ = nullptr;
  std::wstring dir_;
  std::string v1_, v2_, v3_;
  CPackageParser parser_;
};

}  // namespace

TEST_F(ExtractFileTest, VersionRules) {
  struct Case {
    const char* what;
    const wchar_t* source;
    std::string existing;  // empty: no destination yet
    int equalNoCopy;
    bool replaced;
    const char* logged;
  };
  const std::string v2Marked = v2_ + "untouched";  // same version, other bytes
  const Case cases[] = {
      {"no destination yet", L"\\PackageFiles\\m.dll", "", 0, true, "Firstly, the file will be extracted to"},
      {"older destination is replaced", L"\\PackageFiles\\m.dll", v1_, 0, true, "DestExisted"},
      {"newer destination stays", L"\\PackageFiles\\m.dll", v3_, 0, false, "lower version: \\PackageFiles\\m.dll."},
      {"equal version, no copy", L"\\PackageFiles\\m.dll", v2Marked, 1, false, "equal version(NoCopy)"},
      {"equal version, copy", L"\\PackageFiles\\m.dll", v2Marked, 0, true, "DestExisted"},
      {"unversioned type always replaced", L"\\PackageFiles\\notes.txt", "old notes", 1, true, "DestExisted"},
      {"dll without version always replaced", L"\\PackageFiles\\plain.dll", v3_, 1, true, "DestExisted"},
  };
  for (const Case& c : cases) {
    log_.records.clear();
    std::wstring dest = dir_ + L"dest\\" + (wcsstr(c.source, L"notes") ? L"notes.txt" : L"m.dll");
    DeleteFileW(dest.c_str());
    if (!c.existing.empty()) {
      ASSERT_TRUE(WriteFileBytes(dest, c.existing)) << c.what;
    }
    int reboot = 0;
    EXPECT_TRUE(parser_.ExtractFile(c.source, dest.c_str(), c.equalNoCopy, &reboot)) << c.what;
    std::string now = ReadFileBytes(dest);
    if (c.replaced) {
      std::string fromPackage = wcsstr(c.source, L"notes") ? "new notes" : wcsstr(c.source, L"plain") ? "not a PE file" : v2_;
      EXPECT_TRUE(now == fromPackage) << c.what;
    } else {
      EXPECT_TRUE(now == c.existing) << c.what;
    }
    EXPECT_EQ(reboot, 0) << c.what;
    EXPECT_TRUE(log_.Saw(c.logged)) << c.what;
    EXPECT_TRUE(Leftovers().empty()) << c.what;
  }
}

TEST_F(ExtractFileTest, SetAsideNamesCountUpAndFailuresAreReported) {
  std::wstring dest = dir_ + L"dest\\notes.txt";
  ASSERT_TRUE(WriteFileBytes(dest, "old"));
  ASSERT_TRUE(WriteFileBytes(dir_ + L"dest\\ToDelete_1.kyf", "1"));
  ASSERT_TRUE(WriteFileBytes(dir_ + L"dest\\ToDelete_2.kyf", "2"));
  int reboot = 0;
  EXPECT_TRUE(parser_.ExtractFile(L"\\PackageFiles\\notes.txt", dest.c_str(), 0, &reboot));
  EXPECT_EQ(ReadFileBytes(dest), "new notes");
  EXPECT_EQ(ReadFileBytes(dir_ + L"dest\\ToDelete_1.kyf"), "1");
  EXPECT_EQ(ReadFileBytes(dir_ + L"dest\\ToDelete_2.kyf"), "2");
  EXPECT_FALSE(Exists(dir_ + L"dest\\ToDelete_3.kyf"));  // set aside as number 3, then deleted

  log_.records.clear();
  EXPECT_FALSE(parser_.ExtractFile(L"\\PackageFiles\\missing.dll", (dir_ + L"dest\\missing.dll").c_str(), 0, &reboot));
  EXPECT_TRUE(log_.Saw("CPackageParser::ExtractFile()->Faile to extract file, last error:"));
  EXPECT_FALSE(Exists(dir_ + L"dest\\missing.dll"));
}

TEST_F(ExtractFileTest, ReadOnlyAndUnreachableDestinations) {
  // A read-only destination is made normal and replaced.
  std::wstring dest = dir_ + L"dest\\notes.txt";
  ASSERT_TRUE(WriteFileBytes(dest, "old"));
  ASSERT_TRUE(SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_READONLY));
  int reboot = 0;
  EXPECT_TRUE(parser_.ExtractFile(L"\\PackageFiles\\notes.txt", dest.c_str(), 0, &reboot));
  EXPECT_EQ(ReadFileBytes(dest), "new notes");

  // A destination whose folder cannot be created (a file stands in its way):
  // the call fails and leaves nothing behind.
  ASSERT_TRUE(WriteFileBytes(dir_ + L"blocker", "a file, not a folder"));
  log_.records.clear();
  EXPECT_FALSE(parser_.ExtractFile(L"\\PackageFiles\\notes.txt", (dir_ + L"blocker\\sub\\notes.txt").c_str(), 0, &reboot));
  EXPECT_TRUE(log_.Saw("CPackageParser::ExtractFile()->Faile to extract file"));
  EXPECT_EQ(ReadFileBytes(dir_ + L"blocker"), "a file, not a folder");
  EXPECT_EQ(reboot, 0);
}

TEST_F(ExtractFileTest, AnExtractionCutShortLeavesNoTemporaryFile) {
  // The container loses its end after its list was read: the copy stops
  // part-way, and the partly written temporary file goes with the failure.
  std::string whole = ReadFileBytes(dir_ + L"CombineFile.combine");
  ASSERT_TRUE(WriteFileBytes(dir_ + L"CombineFile.combine", whole.substr(0, 64)));
  int reboot = 0;
  EXPECT_FALSE(parser_.ExtractFile(L"\\PackageFiles\\m.dll", (dir_ + L"dest\\m.dll").c_str(), 0, &reboot));
  EXPECT_TRUE(log_.Saw("CPackageParser::ExtractFile()->Faile to extract file"));
  EXPECT_TRUE(Leftovers().empty());
  EXPECT_FALSE(Exists(dir_ + L"dest\\m.dll"));
}

TEST_F(ExtractFileTest, ADllInUseIsReplacedAndTheOldOneDeletedAtRestart) {
  std::wstring dest = dir_ + L"dest\\m.dll";
  ASSERT_TRUE(WriteFileBytes(dest, v1_));
  std::wstring event = L"CorvanePackageTestReady" + std::to_wstring(GetCurrentProcessId());
  corvane::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
  Child holder;
  ASSERT_TRUE(holder.Start(g_helper, L"--load " + event + L" \"" + dest + L"\""));
  ASSERT_EQ(WaitForSingleObject(ready.Get(), 30000), WAIT_OBJECT_0) << "the helper did not load the DLL";

  int reboot = 0;
  EXPECT_TRUE(parser_.ExtractFile(L"\\PackageFiles\\m.dll", dest.c_str(), 0, &reboot));
  EXPECT_EQ(reboot, 1);
  EXPECT_TRUE(ReadFileBytes(dest) == v2_);
  EXPECT_TRUE(log_.Saw("CPackageParser::ExtractFile()-> DeleteFile failed!!! err = 00000005"));

  // The set-aside copy waits for the next restart.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_GT(size, 0u);
  RegCloseKey(key);
  holder.Kill();
}


TEST_F(ExtractFileTest, DeletingATreeNeverFollowsALink) {
  // Another folder's file, reachable through a link planted in the tree.
  std::wstring victim = dir_ + L"victim", tree = dir_ + L"tree";
  ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(victim + L"\\keep.txt", "not yours"));
  ASSERT_TRUE(CreateDirectoryW(tree.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(tree + L"\\own.txt", "ours"));
  if (!MakeDirectoryLink(tree + L"\\planted", victim)) GTEST_SKIP() << "no directory links here";

  DeleteDirectoryTree(tree.c_str());
  EXPECT_EQ(ReadFileBytes(victim + L"\\keep.txt"), "not yours");
  EXPECT_FALSE(Exists(tree + L"\\own.txt"));

  // A root that is a link itself is refused outright.
  if (!MakeDirectoryLink(dir_ + L"rootlink", victim)) GTEST_SKIP() << "no directory links here";
  log_.records.clear();
  DeleteDirectoryTree((dir_ + L"rootlink\\").c_str());
  EXPECT_EQ(ReadFileBytes(victim + L"\\keep.txt"), "not yours");
  EXPECT_TRUE(log_.Saw("is a link, not removed."));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--fixtures=", 0) == 0) g_fixtures = FromArgument(argv[i] + 11);
    if (a.rfind("--helper=", 0) == 0) g_helper = FromArgument(argv[i] + 9);
  }
  return RUN_ALL_TESTS();
}
