// The registry items on the demo package (ProductRegistrationItem, the Run
// values, RegistrationRemovalItem, UninstallEntryRemovalItem), HexTextToBytes
// and DeleteRegistryTree: the CSP registration in the right registry views,
// the uninstall entry, the maker's version keys, and their removal.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "engine/StepSupport.h"
#include "engine/RegistryAccess.h"
#include "engine_test_support.h"
#include "package/PackageParser.h"
#include "util/OsUtil.h"
#include "win_test_util.h"

using namespace enginetest;

namespace {

const std::wstring kProvider = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Q&X CSP for DRAVIK V5";
const std::wstring kUninstall =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3B7E5C21-9A4D-4F18-B6E2-0D8C1A5F7E94}";
const std::wstring kMaker = L"SOFTWARE\\Selmont";
const std::wstring kVersion = L"SOFTWARE\\Selmont\\DRAVIK\\Version";
const std::wstring kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// What the test expects programFilesDir to be on this system.
std::wstring ExpectedProgramFiles() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows, 3) + (OsBits() == 64 ? L"Program Files (x86)\\" : L"Program Files\\");
}

// The signature of a CSP set as the demo's common settings file writes it,
// decoded here independently of the engine.
std::vector<BYTE> ShippedSignature(const wchar_t* suffix) {
  const std::wstring ini = ExtractDir() + L"PackageFiles\\InstallConfig_Common.ini";
  wchar_t text[600] = {};
  GetPrivateProfileStringW(L"CspToReg", (std::wstring(L"IDS_CSP_REG_VALUE_SIGNATURE_") + suffix).c_str(), L"", text,
                           600, ini.c_str());
  std::vector<BYTE> bytes;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) {
    wchar_t pair[3] = {text[i], text[i + 1], 0};
    bytes.push_back(static_cast<BYTE>(wcstoul(pair, nullptr, 16)));
  }
  return bytes;
}

struct CspExpectation {
  REGSAM view;
  const wchar_t* suffix;
  const wchar_t* imagePath;
};

void ExpectCspKey(const std::wstring& path, const CspExpectation& e) {
  SCOPED_TRACE(e.suffix);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, path, L"Image Path", e.view), e.imagePath);
  DWORD type = 0;
  std::vector<BYTE> signature;
  ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, path, L"Signature", e.view, &type, &signature));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(signature.size(), 136u);
  EXPECT_EQ(signature, ShippedSignature(e.suffix));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, path, L"Type", e.view), 1);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, path, L"Languagetype", e.view), 1);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, path, L"InstallLanguage", e.view), 1);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, path, L"CSPName", e.view), L"dravikPkcs11_v1.dll");
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(corvane::Is64BitOs(), OsBits() == 64 ? 1 : 0) << "the prefix is not the one this test was set up for";
    ASSERT_TRUE(UseTable());
    Log().Take();
  }
  void TearDown() override {
    RemoveRegistry(*context_);
    EXPECT_TRUE(observer_.seen.empty()) << "a single step reports no progress";
  }
  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
};

}  // namespace

TEST_F(RegistryTest, ProgramFilesIsThe32BitFolderOfTheWindowsDrive) {
  EXPECT_EQ(engine_.programFilesDir, ExpectedProgramFiles());
  EXPECT_EQ(engine_.needReboot, 0);
  EXPECT_EQ(engine_.cancelled, 0);
  EXPECT_EQ(engine_.observer, &observer_);
}

TEST_F(RegistryTest, InstallRegistersTheCspInEachViewAndTheProduct) {
  ASSERT_TRUE(InstallRegistry(*context_).ok());

  if (OsBits() == 64) {
    // Twice: the 64-bit CSP in the native view, the 32-bit one in the 32-bit view.
    ExpectCspKey(kProvider, {kView64, L"X64", L"%SystemRoot%\\system32\\dravikcsps.dll"});
    ExpectCspKey(kProvider, {kView32, L"X86_X64", L"%SystemRoot%\\System32\\dravikcsps.dll"});
    EXPECT_NE(ShippedSignature(L"X64"), ShippedSignature(L"X86_X64")) << "the views could not be told apart";
  } else {
    ExpectCspKey(kProvider, {0, L"X86", L"%SystemRoot%\\System32\\dravikcsps.dll"});
    // Once: nothing below a Wow6432Node key of its own.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Wow6432Node", 0));
  }

  const std::wstring dir = ExpectedProgramFiles() + L"DRAVIKEbankTools\\Selmont\\";
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"DisplayName", kView32), L"Selmont Bank USB Key");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"Publisher", kView32), L"Selmont Bank");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"DisplayVersion", kView32), L"2.5.0.35");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"DisplayIcon", kView32), L"\"" + dir + L"Res\\Selmont.ico\"");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"UninstallString", kView32), L"\"" + dir + L"Uninstall.exe\"");
  // What software-distribution tools read besides.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"QuietUninstallString", kView32),
            L"\"" + dir + L"Uninstall.exe\" /QUIET");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"InstallLocation", kView32),
            ExpectedProgramFiles() + L"DRAVIKEbankTools\\Selmont");
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstall, L"NoModify", kView32), 1);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstall, L"NoRepair", kView32), 1);
  SYSTEMTIME today = {};
  GetLocalTime(&today);
  wchar_t date[16] = {};
  swprintf(date, 16, L"%04u%02u%02u", today.wYear, today.wMonth, today.wDay);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kUninstall, L"InstallDate", kView32), date);
  if (OsBits() == 64) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall, kView64)) << "in the 32-bit view only";
  }

  for (REGSAM view : OsBits() == 64 ? std::vector<REGSAM>{kView32, kView64} : std::vector<REGSAM>{kView32}) {
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kVersion, L"ManagerVersion", view), L"2.5.0.35");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kVersion, L"QXusbkeyOcxVersion", view), L"1.1.0.1");
  }
  // The Run value of the manager tool comes with it.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"SelmontKeyManager", kView32),
            L"\"" + dir + L"SelmontKeyManager.exe\" /RunMode AutoRun");

  // Removal leaves none of it, in either view.
  Log().Take();
  ASSERT_TRUE(RemoveRegistry(*context_).ok());
  for (REGSAM view : {kView32, kView64}) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProvider, view)) << view;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstall, view)) << view;
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMaker, view)) << view;
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kRun, L"SelmontKeyManager", view), L"<missing>") << view;
  }
  const auto records = Log().Take();
  EXPECT_EQ(CountLog(records, 2, "CPackageExecutor::SetRegistry()->Delete Key " + std::string(kProvider.begin(), kProvider.end()) + "..."),
            OsBits() == 64 ? 1 : 0);
  EXPECT_EQ(CountLog(records, 3, "Failed to delete Key"), 0);
}

TEST_F(RegistryTest, EstimatedSizeCountsTheInstalledFilesInKilobytes) {
  // The uninstaller of 20 KB in place adds 20 to the size of whatever else
  // of the product lies on this machine.
  const std::wstring dir = ExpectedProgramFiles() + L"DRAVIKEbankTools\\Selmont\\";
  const std::wstring uninstaller = dir + L"Uninstall.exe";
  ASSERT_EQ(GetFileAttributesW(uninstaller.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(InstallRegistry(*context_).ok());
  const int before = ReadDword(HKEY_LOCAL_MACHINE, kUninstall, L"EstimatedSize", kView32);
  ASSERT_GE(before, 0);
  CreateDirectoryW((ExpectedProgramFiles() + L"DRAVIKEbankTools").c_str(), nullptr);
  CreateDirectoryW(dir.c_str(), nullptr);
  HANDLE file = CreateFileW(uninstaller.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::vector<char> bytes(20 * 1024, 'x');
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(InstallRegistry(*context_).ok());
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstall, L"EstimatedSize", kView32), before + 20);
  DeleteFileW(uninstaller.c_str());
  RemoveDirectoryW(dir.c_str());
  RemoveDirectoryW((ExpectedProgramFiles() + L"DRAVIKEbankTools").c_str());
}

TEST_F(RegistryTest, LanguageIsTheOneSelectedInThePackageParser) {
  DWORD selected = 0;
  ASSERT_EQ(CPackageParser::GetInstance()->GetLanguageId(&selected), 0) << "a language was selected before this test";
  ASSERT_TRUE(InstallRegistry(*context_).ok());
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstall, L"Language", kView32), 0);

  ASSERT_EQ(CPackageParser::GetInstance()->GetInstallCfgFile(1033, 0), 1);
  ASSERT_TRUE(InstallRegistry(*context_).ok());
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, kUninstall, L"Language", kView32), 1033);
}

TEST_F(RegistryTest, RemovalDeletesANestedMakerKeyInBothViews) {
  ASSERT_TRUE(InstallRegistry(*context_).ok());
  // Two subkeys with subkeys of their own, in the native view (the only one
  // on a 32-bit system), next to the version key the installation wrote.
  const REGSAM native = OsBits() == 64 ? kView64 : 0;
  for (const wchar_t* sub : {L"\\First\\Inner\\Deepest", L"\\First\\Other", L"\\Second\\Inner"}) {
    corvane::ScopedRegKey key;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kMaker + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | native,
                              nullptr, key.Receive(), nullptr),
              ERROR_SUCCESS);
    const wchar_t data[] = L"x";
    RegSetValueExW(key.Get(), L"Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
  }
  ASSERT_TRUE(RemoveRegistry(*context_).ok());
  for (REGSAM view : {kView32, kView64}) EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kMaker, view)) << view;
}

TEST_F(RegistryTest, DeleteRegistryTreeRemovesEverythingBelowAndAMissingKeyIsNoFailure) {
  const std::wstring root = L"SOFTWARE\\CorvaneTest\\Tree";
  for (bool use64 : {false, true}) {
    SCOPED_TRACE(use64 ? "64-bit view" : "32-bit view");
    const REGSAM view = OsBits() == 64 ? (use64 ? kView64 : kView32) : 0;
    for (const wchar_t* sub : {L"\\A\\A1\\A11", L"\\A\\A2", L"\\B"}) {
      corvane::ScopedRegKey key;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (root + sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view,
                                nullptr, key.Receive(), nullptr),
                ERROR_SUCCESS);
    }
    EXPECT_TRUE(corvane::engine::DeleteRegistryTree({HKEY_LOCAL_MACHINE, root, view}).ok());
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, root, view));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaneTest", view)) << "the parent stays";
    EXPECT_TRUE(corvane::engine::DeleteRegistryTree({HKEY_LOCAL_MACHINE, root, view}).ok());
    corvane::engine::DeleteRegistryTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaneTest", view});
  }
}

TEST_F(RegistryTest, TheUsersMakerKeyGoesOnlyWhenEmpty) {
  corvane::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Selmont", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.Receive(), nullptr),
            ERROR_SUCCESS);
  key.Reset();
  InstallRegistry(*context_);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Selmont", 0));

  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Selmont\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.Receive(), nullptr),
            ERROR_SUCCESS);
  key.Reset();
  RemoveRegistry(*context_);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Selmont\\Settings", 0));
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Selmont\\Settings");
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Selmont");
}

TEST_F(RegistryTest, OddSignatureGivesZeroBytesAndMissingIntegersGiveOne) {
  // A common settings file of our own: one key for all three sets, an odd
  // signature, a Type of 0, no language type.
  const std::wstring ini = corvane::wintest::TempPath(L"corvane-engine-csp.ini");
  std::string text = "[CspToReg]\r\n"
                     "IDS_CSP_REG_NAME_IMAGE_PATH=Image Path\r\nIDS_CSP_REG_NAME_SIGNATURE=Signature\r\n"
                     "IDS_CSP_REG_NAME_TYPE=Type\r\nIDS_CSP_REG_NAME_LANGUAGE_TYPE=Languagetype\r\n"
                     "IDS_CSP_REG_NAME_INSTALL_LANGUAGE=InstallLanguage\r\nIDS_CSP_REG_NAME_CSP_NAME=CSPName\r\n";
  for (const char* suffix : {"X64", "X86_X64", "X86"}) {
    const std::string s = suffix;
    text += "IDS_CSP_REG_PATH_" + s + "=SOFTWARE\\CorvaneTest\\Csp\r\n";
    text += "IDS_CSP_REG_VALUE_SIGNATURE_" + s + "=" + std::string(273, 'F') + "\r\n";
    text += "IDS_CSP_REG_VALUE_TYPE_" + s + "=0\r\n";
    text += "IDS_CSP_REG_VALUE_INSTALL_LANGUAGE_" + s + "=7\r\n";
  }
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(ini, text));
  ASSERT_TRUE(corvane::CUIConfig::GetInstance()->SetCommonFile(ini.c_str()));
  InstallRegistry(*context_);
  corvane::CUIConfig::GetInstance()->SetCommonFile((ExtractDir() + L"PackageFiles\\InstallConfig_Common.ini").c_str());

  const REGSAM native = OsBits() == 64 ? kView64 : 0;
  const std::wstring key = L"SOFTWARE\\CorvaneTest\\Csp";
  DWORD type = 0;
  std::vector<BYTE> signature;
  ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, key, L"Signature", native, &type, &signature));
  EXPECT_EQ(signature, std::vector<BYTE>(136, 0));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, key, L"Type", native), 1);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, key, L"Languagetype", native), 1);
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, key, L"InstallLanguage", native), 7);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, key, L"Image Path", native), L"") << "a missing text is written empty";
  for (REGSAM view : {kView32, kView64})
    corvane::engine::DeleteRegistryTree({HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaneTest", OsBits() == 64 ? view : 0});
  DeleteFileW(ini.c_str());
}

TEST_F(RegistryTest, AProviderKeyThatCannotBeDeletedIsLoggedWithItsError) {
  if (OsBits() != 64) GTEST_SKIP() << "the 64-bit provider key exists on 64-bit Windows only";
  ASSERT_TRUE(InstallRegistry(*context_).ok());
  // A subkey keeps the 64-bit provider key from being deleted as a single key.
  corvane::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kProvider + L"\\Held").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS | kView64, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
  key.Reset();
  Log().Take();
  // The removal goes on, and fails: the key it could not delete is named.
  const corvane::engine::Status removed = RemoveRegistry(*context_);
  EXPECT_FALSE(removed.ok());
  EXPECT_NE(removed.what().find("Cryptography"), std::string::npos) << removed.Describe();
  const auto records = Log().Take();
  const std::string path(kProvider.begin(), kProvider.end());
  EXPECT_EQ(CountLog(records, 2, "CPackageExecutor::SetRegistry()->Delete Key " + path + "..."), 1);
  EXPECT_EQ(CountLog(records, 3, "CPackageExecutor::SetRegistry()->Failed to delete Key: " + path + ", error code: "),
            1);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kProvider, kView64));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kProvider, kView32)) << "the 32-bit copy goes all the same";
  EXPECT_TRUE(corvane::engine::DeleteRegistryTree({HKEY_LOCAL_MACHINE, kProvider, kView64}).ok());
}

TEST_F(RegistryTest, AFailedValueWriteIsLoggedWithTheKeyTheValueAndTheError) {
  // A key open for reading only: every write is refused with 5.
  const std::wstring path = L"Software\\CorvaneWriteTest";
  corvane::ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
  const std::wstring name = corvane::engine::RegKeyName(HKEY_CURRENT_USER, path, kView64);
  EXPECT_EQ(name, L"HKCU\\Software\\CorvaneWriteTest (64-bit view)");
  const BYTE bytes[] = {1, 2};
  EXPECT_EQ(corvane::engine::SetRegString(key.Get(), name, L"Text", L"x"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(corvane::engine::SetRegDword(key.Get(), name, L"Number", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(corvane::engine::SetRegBinary(key.Get(), name, L"Bytes", bytes, sizeof bytes), ERROR_ACCESS_DENIED);
  const auto records = Log().Take();
  for (const char* value : {"Text", "Number", "Bytes"}) {
    EXPECT_EQ(CountLog(records, 3,
                       std::string("WriteRegValue()->Failed to write the value \"") + value +
                           "\" of HKCU\\Software\\CorvaneWriteTest (64-bit view), error code: 5."),
              1)
        << value;
  }
  key.Reset();
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST(HexTextToBytes, ConvertsDigitPairsAndRefusesOddLengthsAndSmallBuffers) {
  struct Case {
    const wchar_t* text;
    size_t capacity;
    int result;
    std::vector<BYTE> bytes;  // the buffer afterwards (starts as 0xEE bytes)
  } cases[] = {
      {L"", 4, 1, {0xEE, 0xEE, 0xEE, 0xEE}},
      {L"00fF7a", 4, 1, {0x00, 0xFF, 0x7A, 0xEE}},
      {L"A1b2C3d4", 4, 1, {0xA1, 0xB2, 0xC3, 0xD4}},
      {L"zz1G", 4, 1, {0x00, 0x10, 0xEE, 0xEE}},  // not a digit: 0
      {L"abc", 4, 0, {0xEE, 0xEE, 0xEE, 0xEE}},   // odd: nothing written
      {L"0102030405", 4, 0, {0xEE, 0xEE, 0xEE, 0xEE}},  // does not fit
  };
  for (const Case& c : cases) {
    std::vector<BYTE> out(4, 0xEE);
    EXPECT_EQ(corvane::engine::HexTextToBytes(c.text, out.data(), c.capacity), c.result) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}
