// The demo package read by the installer's own configuration readers:
// CInstallConfig parses InstallConfig.xml completely, and CUIConfig answers
// every key of every language table (properties substituted) and the common
// settings file.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "demo_test_support.h"
#include "support/SignedContainer.h"

using namespace corvane;
using namespace demo_test;

namespace {

const char* const kCodes[] = {"CN", "TC", "EN", "RU", "FR", "JP", "KR", "AR", "ID", "PL", "TH", "DE", "KZ", "NL"};

class DemoReaders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(CryptoStartup(), 0u); }
  static void TearDownTestSuite() { CryptoCleanup(); }
};

}  // namespace

TEST_F(DemoReaders, InstallConfigParsesWithTheInstallersReader) {
  CInstallConfig config;
  config.SetExtractDir(CCodePageString(L"C:\\Work\\", 0));
  ASSERT_TRUE(config.Load(CCodePageString((PackageDir() + L"\\InstallConfig.xml").c_str(), 0)));
  ASSERT_TRUE(config.Parse());
  std::vector<CInstallFileInfo> files;
  ASSERT_TRUE(config.GetFiles(files));
  EXPECT_EQ(files.size(), 23u);
  for (const CInstallFileInfo& file : files)
    EXPECT_EQ(std::wstring(file.dest.GetWide()).find(L"$("), std::wstring::npos) << file.dest.GetAnsi();
  CInstallFileInfo info;
  EXPECT_TRUE(config.GetPackagedUninstaller(info));
  EXPECT_STREQ(info.dest.GetWide(), L"C:\\Work\\Uninstall.exe");
  ASSERT_TRUE(config.GetLangFile(1049, info));
  EXPECT_STREQ(info.src.GetWide(), L"\\PackageFiles\\InstallConfig_RU.ini");
  CCodePageString modules, proxy, exclude;
  EXPECT_TRUE(config.GetCheckModules(modules, proxy, exclude));
  EXPECT_NE(std::wstring(modules.GetWide()).find(L"\\dravik_qxusbkey.dll"), std::wstring::npos);
}

TEST_F(DemoReaders, EveryTableAnswersEveryKeyThroughCUIConfig) {
  for (const char* code : kCodes) {
    SCOPED_TRACE(code);
    CUIConfig config;
    std::wstring table = PackageDir() + L"\\InstallConfig_" + Wide(code, CP_ACP) + L".ini";
    ASSERT_TRUE(config.Load(table.c_str()));
    for (const char* key : kUiKeys) {  // every property reference resolves
      wchar_t buffer[1024];
      uint32_t capacity = 1024;
      EXPECT_TRUE(config.GetString(Wide(key, CP_ACP).c_str(), buffer, &capacity)) << key;
    }
    for (const char* key : kPathKeys) {
      wchar_t buffer[1024];
      uint32_t capacity = 1024;
      ASSERT_TRUE(config.GetString(Wide(key, CP_ACP).c_str(), buffer, &capacity)) << key;
      std::wstring text = buffer;
      EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos) << key << ": " << Narrow(text);
      EXPECT_EQ(text.find(L"$("), std::wstring::npos) << key;
    }
    // The start-menu folder ends in a backslash; the product lives below program files.
    wchar_t buffer[1024];
    uint32_t capacity = 1024;
    ASSERT_TRUE(config.GetString(L"IDS_SHORT_CUT_PATH", buffer, &capacity));
    EXPECT_EQ(buffer[wcslen(buffer) - 1], L'\\');
    capacity = 1024;
    ASSERT_TRUE(config.GetString(L"IDS_PATH_MANAGER_TOOL", buffer, &capacity));
    EXPECT_STREQ(buffer, L"DRAVIKEbankTools\\Selmont\\SelmontKeyManager.exe");
    capacity = 1024;
    ASSERT_TRUE(config.GetString(L"IDS_REBOOT", buffer, &capacity));
    EXPECT_NE(std::wstring(buffer).find(L"\r\n"), std::wstring::npos);
    int32_t value = -1;
    ASSERT_TRUE(config.GetHex(L"Splash", &value, 7));
    EXPECT_EQ(value, 1);
    ASSERT_TRUE(config.GetHex(L"SetShortcut", &value, 7));
    EXPECT_EQ(value, 3);
  }
}

TEST_F(DemoReaders, CommonSettingsThroughCUIConfig) {
  CUIConfig config;
  ASSERT_TRUE(config.SetCommonFile((PackageDir() + L"\\InstallConfig_Common.ini").c_str()));
  wchar_t buffer[512];
  ASSERT_TRUE(config.GetCommonString(L"CspToReg", L"IDS_CSP_REG_PATH_X86_X64", buffer, 260));
  EXPECT_STREQ(buffer, L"SOFTWARE\\Wow6432Node\\Microsoft\\Cryptography\\Defaults\\Provider\\Q&X CSP for DRAVIK V5");
  ASSERT_TRUE(config.GetCommonString(L"CspToReg", L"IDS_CSP_REG_PATH_X64", buffer, 260));
  EXPECT_STREQ(buffer, L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Q&X CSP for DRAVIK V5");
  ASSERT_TRUE(config.GetCommonString(L"CspToReg", L"IDS_CSP_REG_VALUE_SIGNATURE_X86", buffer, 512));
  EXPECT_EQ(wcslen(buffer), 272u);
  int32_t value = 0;
  ASSERT_TRUE(config.GetCommonInt(L"CspToReg", L"IDS_CSP_REG_VALUE_TYPE_X64", &value, 9));
  EXPECT_EQ(value, 1);
}
