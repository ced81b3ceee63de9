// CPackageParser::Initialize with a package that keeps its configuration
// under \PackageFilesForUninstallQX instead of \PackageFiles.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "capturing_logger.h"
#include "package/PackageParser.h"
#include "win_test_util.h"

using namespace corvane::wintest;

TEST(InitializeFallback, TakesTheConfigurationFromTheSecondPackageFolder) {
  corvane::CapturingLogger log;
  corvane::ILogger* previous = corvane::ExchangeProcessLogger(&log);
  CPackageParser parser;
  bool ok = parser.Initialize();
  corvane::ExchangeProcessLogger(previous);
  std::string logged;
  for (const corvane::LogRecord& r : log.records) logged += r.text + "\n";
  if (!ok) parser.Finalize();  // no half-built working directory left behind
  ASSERT_TRUE(ok) << logged;

  wchar_t buffer[MAX_PATH] = {};
  parser.GetExtractDir(buffer, MAX_PATH);
  std::wstring dir = buffer;
  EXPECT_NE(ReadFileBytes(dir + L"InstallConfig.xml").find("<config name=\"Fallback\""), std::string::npos);
  EXPECT_EQ(ReadFileBytes(dir + L"logo.png"), "PNG fixture\n");
  EXPECT_EQ(ReadFileBytes(dir + L"Product.ico"), "ICO fixture\n");
  EXPECT_EQ(ReadFileBytes(dir + L"splash.bmp"), "BMP fixture\n");
  EXPECT_EQ(ReadFileBytes(dir + L"PackageFiles\\InstallConfig_Common.ini"), "[Common]\nHideMainUi=0\n");
  EXPECT_EQ(ReadFileBytes(dir + L"PackageFiles\\InstallConfig_EN.ini"), "not a signed table\n");
  EXPECT_TRUE(log.Saw("CPackageParser::Initialize()->Extracted \\PackageFilesForUninstallQX\\Logo.png->"));
  EXPECT_EQ(parser.Finalize(), 1);
  EXPECT_EQ(GetFileAttributesW(dir.c_str()), INVALID_FILE_ATTRIBUTES);
}
