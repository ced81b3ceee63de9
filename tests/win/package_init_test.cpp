// CPackageParser::Initialize and Finalize with the demo package linked into
// this test program as its package resource (type 256, name 164).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "capturing_logger.h"
#include "package/PackageParser.h"
#include "win_test_util.h"

using namespace corvane::wintest;

namespace {

std::wstring ExtractDir(const CPackageParser& parser) {
  wchar_t dir[MAX_PATH] = {};
  parser.GetExtractDir(dir, MAX_PATH);
  return dir;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class InitializeTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = corvane::ExchangeProcessLogger(&log_); }
  void TearDown() override { corvane::ExchangeProcessLogger(previous_); }
  corvane::CapturingLogger log_;
  corvane::ILogger* previous_ = nullptr;
};

}  // namespace

TEST_F(InitializeTest, UnpacksIntoTheTemporaryDirectoryAndFinalizeRemovesIt) {
  CPackageParser parser;
  ASSERT_TRUE(parser.Initialize());
  std::wstring dir = ExtractDir(parser);
  std::wstring temp = TempPath(L"");
  EXPECT_EQ(dir.compare(0, temp.size(), temp), 0) << "not under the temporary directory";
  EXPECT_NE(dir.find(L"TesselV2Package_"), std::wstring::npos);
  EXPECT_EQ(dir.back(), L'\\');
  for (const wchar_t* name : {L"CombineFile.combine", L"InstallConfig.xml", L"PackageFiles\\InstallConfig_EN.ini",
                              L"PackageFiles\\InstallConfig_Common.ini"})
    EXPECT_TRUE(Exists(dir + name));
  EXPECT_EQ(parser.GetInstallCfgFile(2052, 0), 1);
  DWORD lang = 0;
  EXPECT_EQ(parser.GetLanguageId(&lang), 1);
  EXPECT_EQ(lang, 2052u);
  EXPECT_EQ(parser.Finalize(), 1);
  EXPECT_FALSE(Exists(dir));
}

TEST_F(InitializeTest, ATemporaryDirectoryThatCannotHoldItFallsBackToWindows) {
  // TMP names a folder below a file: neither it nor its long form can hold
  // the working directory, so the Windows directory does.
  std::wstring blocker = TempPath(L"corvane-init-blocker");
  ASSERT_TRUE(WriteFileBytes(blocker, "a file"));
  wchar_t oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
  std::wstring blocked = blocker + L"\\below\\";
  SetEnvironmentVariableW(L"TMP", blocked.c_str());
  SetEnvironmentVariableW(L"TEMP", blocked.c_str());

  CPackageParser parser;
  bool ok = parser.Initialize();
  SetEnvironmentVariableW(L"TMP", oldTmp);
  SetEnvironmentVariableW(L"TEMP", oldTemp);
  ASSERT_TRUE(ok);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring dir = ExtractDir(parser);
  EXPECT_EQ(dir.compare(0, wcslen(windows), windows), 0) << "working directory outside the Windows directory";
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->TEMP Failed, szTempPath = "));
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->Long TEMP Failed, szTempPath = "));
  EXPECT_FALSE(log_.Saw("windir Failed"));
  EXPECT_TRUE(Exists(dir + L"CombineFile.combine"));
  parser.Finalize();
  EXPECT_FALSE(Exists(dir));
  DeleteFileW(blocker.c_str());
}
