// The install configuration document on real files: the GB2312 fixture with
// every element of the schema, variants of it with one thing missing or
// changed, the path macros on the system the test runs on (64-bit WoW64 or
// 32-bit, see CORVANE_TEST_OS_BITS), and the process-wide instance.
#include "config/InstallConfig.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "capturing_logger.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "util/OsUtil.h"

using namespace corvane;

namespace {

std::string DataPath(const char* name) { return std::string(CORVANE_CONFIG_DATA_DIR) + "/" + name; }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system the prefix gives us, as the ctest entry announces it.
bool Expect64BitOs() {
  const char* bits = std::getenv("CORVANE_TEST_OS_BITS");
  return !bits || std::string(bits) != "32";
}

std::wstring WindowsDir() {
  wchar_t buffer[MAX_PATH] = {};
  UINT n = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  EXPECT_GT(n, 0u);
  return std::wstring(buffer, n);
}

// Replaces {W} (Windows directory), {R} (its drive root) and {X} (the
// extract directory) in an expected text.
std::wstring Expand(std::wstring text, const std::wstring& extractDir) {
  const std::wstring windows = WindowsDir();
  const std::pair<std::wstring, std::wstring> marks[] = {
      {L"{W}", windows}, {L"{R}", windows.substr(0, 3)}, {L"{X}", extractDir}};
  for (const auto& mark : marks) {
    for (size_t at = text.find(mark.first); at != std::wstring::npos; at = text.find(mark.first, at)) {
      text.replace(at, mark.first.size(), mark.second);
      at += mark.second.size();
    }
  }
  return text;
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
  return s;
}

// A working folder of the test's own in the temporary directory.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = ExchangeProcessLogger(&logger_);
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    dir_ = std::wstring(temp) + L"corvane-config-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    ASSERT_NE(GetFileAttributesW(dir_.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  void TearDown() override {
    ExchangeProcessLogger(previous_);
    for (const std::wstring& file : written_) DeleteFileW(file.c_str());
    RemoveDirectoryW(dir_.c_str());
  }

  // Writes bytes under a name in the working folder; returns the ANSI path.
  std::string Place(const wchar_t* name, const std::string& bytes) {
    const std::wstring path = dir_ + L"\\" + name;
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
    written_.push_back(path);
    return CCodePageString(path.c_str(), 0).GetAnsi();
  }

  // The fixture, loaded (and parsed) into `config` with the extract directory C:\T.
  void LoadFixture(CInstallConfig& config, const std::string& bytes, bool expectParse = true) {
    config.SetExtractDir(CCodePageString(L"C:\\T\\", 0));
    ASSERT_TRUE(config.Load(CCodePageString(Place(L"InstallConfig.xml", bytes).c_str(), 0)));
    EXPECT_EQ(config.Parse(), expectParse);
  }

  std::vector<std::string> ErrorTexts() {
    std::vector<std::string> texts;
    for (const LogRecord& r : logger_.records) {
      EXPECT_EQ(r.level, 3) << r.text;
      EXPECT_EQ(r.source, "..\\..\\source\\KyXml") << r.text;
      texts.push_back(r.text);
    }
    logger_.records.clear();
    return texts;
  }

  CapturingLogger logger_;
  ILogger* previous_ = nullptr;
  std::wstring dir_;
  std::vector<std::wstring> written_;
};

const wchar_t* const kLangCodes[] = {L"CN", L"TC", L"EN", L"RU", L"FR", L"JP", L"KR",
                                     L"AR", L"ID", L"PL", L"TH", L"DE", L"KZ", L"NL"};

TEST_F(ConfigTest, RunsOnTheAnnouncedSystem) {
  // The bitness-dependent expectations below rely on this.
  EXPECT_EQ(Is64BitOs() != 0, Expect64BitOs());
  EXPECT_EQ(IsWow64() != 0, Expect64BitOs());
}

TEST_F(ConfigTest, ReadsEveryEntryOfTheFixture) {
  CInstallConfig config;
  LoadFixture(config, ReadBytes(DataPath("InstallConfig.xml")));
  const bool is64 = Expect64BitOs();
  auto expect = [](const CInstallFileInfo& info, const wchar_t* src, const wchar_t* dest) {
    EXPECT_STREQ(info.src.GetWide(), src);
    EXPECT_STREQ(info.dest.GetWide(), Expand(dest, L"C:\\T").c_str());
    EXPECT_FALSE(info.is64Bit || info.needRegister || info.share || info.equalVersionNoCopy);
  };
  CInstallFileInfo info;
  EXPECT_TRUE(config.GetLogo(info));
  expect(info, L"\\PackageFiles\\ProgramFiles(x86)\\DRAVIKEbankTools\\Selmont\\Res\\Logo.png", L"C:\\T\\logo.png");
  EXPECT_TRUE(config.GetIcon(info));
  expect(info, L"\\PackageFiles\\Res\\Corvane.ico", L"C:\\T\\Corvane.ico");
  EXPECT_TRUE(config.GetSplash(info));
  expect(info, L"\\PackageFiles\\Res\\Splash.bmp", L"C:\\T\\Splash.bmp");
  EXPECT_TRUE(config.GetCommon(info));
  expect(info, L"\\PackageFiles\\InstallConfig_Common.ini", L"C:\\T\\PackageFiles\\InstallConfig_Common.ini");
  EXPECT_TRUE(config.GetUninstall(info));
  expect(info, L"",
         is64 ? L"{R}Program Files (x86)\\DRAVIKEbankTools\\Selmont\\Uninstall.exe"
              : L"{R}Program Files\\DRAVIKEbankTools\\Selmont\\Uninstall.exe");
  EXPECT_TRUE(info.src.IsEmpty());
  EXPECT_TRUE(config.GetPackagedUninstaller(info));
  expect(info, L"\\PackageFiles\\DRAVIK_QX_Uninstall.exe", L"C:\\T\\Uninstall.exe");
  EXPECT_TRUE(config.GetOsProxy(info));
  if (is64) {
    expect(info, L"\\PackageFiles\\AddIn(x64)\\OsProxy64.exe", L"C:\\T\\PackageFiles\\AddIn(x64)\\OsProxy64.exe");
  } else {
    expect(info, L"\\PackageFiles\\AddIn(x86)\\OsProxy.exe", L"C:\\T\\PackageFiles\\AddIn(x86)\\OsProxy.exe");
  }
  EXPECT_TRUE(ErrorTexts().empty());
}

TEST_F(ConfigTest, LanguageIdentifiersSelectTheirTables) {
  CInstallConfig config;
  LoadFixture(config, ReadBytes(DataPath("InstallConfig.xml")));
  const uint32_t ids[] = {2052, 1028, 1033, 1049, 1036, 1041, 1042, 1025, 1057, 1045, 1054, 1031, 1087, 1043};
  for (size_t i = 0; i < 14; ++i) {
    CInstallFileInfo info;
    EXPECT_TRUE(config.GetLangFile(ids[i], info));
    const std::wstring name = std::wstring(L"InstallConfig_") + kLangCodes[i] + L".ini";
    EXPECT_EQ(std::wstring(info.src.GetWide()), L"\\PackageFiles\\" + name) << ids[i];
    EXPECT_EQ(std::wstring(info.dest.GetWide()), L"C:\\T\\PackageFiles\\" + name) << ids[i];
  }
  // Anything else is English: Spanish, US English in another sublanguage, 0.
  for (uint32_t other : {3082u, 2057u, 0u, 0xFFFFu}) {
    CInstallFileInfo info;
    EXPECT_TRUE(config.GetLangFile(other, info));
    EXPECT_STREQ(info.src.GetWide(), L"\\PackageFiles\\InstallConfig_EN.ini") << other;
  }
}

TEST_F(ConfigTest, FileEntriesKeepOrderFlagsAndMacros) {
  CInstallConfig config;
  LoadFixture(config, ReadBytes(DataPath("InstallConfig.xml")));
  const bool is64 = Expect64BitOs();
  std::vector<CInstallFileInfo> files(3);  // GetFiles empties the caller's list first
  ASSERT_TRUE(config.GetFiles(files));
  ASSERT_EQ(files.size(), 5u);  // the comment is skipped; "item" counts like "file"

  struct Expected {
    const wchar_t* dest;
    bool is64Bit, needRegister, share, equalVersionNoCopy;
  };
  const Expected expected[] = {
      {L"C:\\T\\PackageFiles\\Reg\\x86.reg", false, false, false, false},
      {is64 ? L"{W}\\SysWow64\\msvcp60.dll" : L"{W}\\System32\\msvcp60.dll", false, false, true, true},
      {L"{W}\\Downloaded Program Files\\dravik_qxusbkey_64.dll", true, true, false, false},  // TRUE
      // "1" and "yes" are not true; $(System32_x64) is unknown on a 32-bit system.
      {is64 ? L"{W}\\System32\\dravikPkcs11_v1_64.dll" : L"$(System32_x64)\\dravikPkcs11_v1_64.dll", false, true,
       false, false},
      {is64 ? L"{R}Program Files (x86)\\DRAVIKEbankTools\\Selmont\\" L"\u5E2E\u52A9\\\u4F7F\u7528\u8BF4\u660E.chm"
            : L"{R}Program Files\\DRAVIKEbankTools\\Selmont\\" L"\u5E2E\u52A9\\\u4F7F\u7528\u8BF4\u660E.chm",
       false, false, false, true},
  };
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const Expected& e = expected[i];
    EXPECT_EQ(files[i].is64Bit, e.is64Bit);
    EXPECT_EQ(files[i].needRegister, e.needRegister);
    EXPECT_EQ(files[i].share, e.share);
    EXPECT_EQ(files[i].equalVersionNoCopy, e.equalVersionNoCopy);
    if (i < 4 || GetACP() == 936) {
      EXPECT_STREQ(files[i].dest.GetWide(), Expand(e.dest, L"C:\\T").c_str());
    }
  }
  // The Chinese path is taken in the system ANSI code page: its bytes stay the
  // document's GB2312 bytes, and they read as Chinese where that page is 936.
  EXPECT_STREQ(files[4].src.GetEncoded(), "\\PackageFiles\\\xB0\xEF\xD6\xFA\\\xCA\xB9\xD3\xC3\xCB\xB5\xC3\xF7.chm");
  if (GetACP() == 936) {
    EXPECT_STREQ(files[4].src.GetWide(), L"\\PackageFiles\\\u5E2E\u52A9\\\u4F7F\u7528\u8BF4\u660E.chm");
    EXPECT_STREQ(files[4].src.GetAnsi(), files[4].src.GetEncoded());
  }
}

TEST_F(ConfigTest, CheckModulesFollowTheSystemBitness) {
  CInstallConfig config;
  LoadFixture(config, ReadBytes(DataPath("InstallConfig.xml")));
  CCodePageString modules, proxy, exclude;
  ASSERT_TRUE(config.GetCheckModules(modules, proxy, exclude));
  if (Expect64BitOs()) {
    EXPECT_STREQ(modules.GetWide(),
                 Expand(L"{W}\\SysWow64\\dravikPkcs11_v1.dll|{W}\\System32\\dravikPkcs11_v1_64.dll", L"").c_str());
    EXPECT_STREQ(proxy.GetWide(), L"C:\\T\\PackageFiles\\AddIn(x64)\\OsProxy64.exe");
    EXPECT_STREQ(exclude.GetWide(),
                 Expand(L"{R}Program Files (x86)\\DRAVIKEbankTools\\Selmont\\ManagerTool.exe|{W}\\Tools\\Helper64.exe",
                        L"")
                     .c_str());
  } else {
    EXPECT_STREQ(modules.GetWide(),
                 Expand(L"{W}\\System32\\dravikPkcs11_v1.dll|{W}\\Downloaded Program Files\\dravik_qxusbkey.dll", L"")
                     .c_str());
    EXPECT_STREQ(proxy.GetWide(), L"C:\\T\\PackageFiles\\AddIn(x86)\\OsProxy.exe");
    EXPECT_STREQ(exclude.GetWide(),
                 Expand(L"{R}Program Files\\DRAVIKEbankTools\\Selmont\\ManagerTool.exe", L"").c_str());
  }
}

// One change to the fixture and what it does to Parse and the later queries.
struct Variant {
  const char* name;
  const char* find;     // replaced once in the fixture's bytes
  const char* replace;
  int parse64, parse32;  // expected Parse result on a 64-bit and a 32-bit system
  const char* logged;    // the XML layer's record, or "" for none
  int files;             // file entries afterwards (-1: not checked)
  int packagedUninstaller;
  int checkModules;
};

const Variant kVariants[] = {
    {"the fixture itself", "", "", 1, 1, "", 5, 1, 1},
    {"no splash", "<splash src=\"\\PackageFiles\\Res\\Splash.bmp\" dest=\"$(ExtractDir)\\Splash.bmp\"/>", "", 0, 0,
     "KyXmlGetAttribute()->Invalid parameter!", 0, 0, 1},
    {"splash written Splash", "<splash ", "<Splash ", 0, 0, "KyXmlGetAttribute()->Invalid parameter!", 0, 0, 1},
    {"no img", "<img>", "<images>", 0, 0, "KyXmlGetSingleChild()->Invalid parameter!", 0, 0, 1},
    {"no nl language", "<nl ", "<xx ", 0, 0, "KyXmlGetAttribute()->Invalid parameter!", 0, 0, 1},
    {"common without dest", " dest=\"$(ExtractDir)\\PackageFiles\\InstallConfig_Common.ini\"", "", 0, 0, "", 0, 0,
     1},
    {"no osproxy x86", "<x86 ", "<x32 ", 1, 0, "KyXmlGetAttribute()->Invalid parameter!", 5, 1, 1},
    {"no osproxy x64", "<x64 ", "<x65 ", 0, 1, "KyXmlGetAttribute()->Invalid parameter!", 5, 1, 1},
    {"no files", "<files>", "<filez>", 0, 0, "KyXmlGetChildren()->Invalid parameter!", 0, 1, 1},
    {"third file without src", "<file src=\"\\PackageFiles\\AddIn(x64)\\dravik_qxusbkey_64.dll\"", "<file", 0, 0, "",
     2, 1, 1},
    {"empty file list", "<files>", "<files/><old>", 1, 1, "", 0, 1, 1},
    {"another packaged uninstaller", "DRAVIK_QX_Uninstall.exe", "Other_Uninstall.exe", 1, 1, "", 5, 0, 1},
    {"no checkmodules", "<checkmodules>", "<checkmodulez>", 1, 1, "", 5, 1, 0},
    {"no exclude", "<exclude ", "<excluded ", 1, 1, "", 5, 1, 0},
    {"no config root", "<config name", "<configuration name", 0, 0, "KyXmlGetSingleChild()->Invalid parameter!", 0,
     0, 0},
};

TEST_F(ConfigTest, VariantsOfTheDocument) {
  const std::string fixture = ReadBytes(DataPath("InstallConfig.xml"));
  ASSERT_FALSE(fixture.empty());
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    std::string bytes = fixture;
    if (*v.find) {
      size_t at = bytes.find(v.find);
      ASSERT_NE(at, std::string::npos);
      bytes.replace(at, std::strlen(v.find), v.replace);
      if (std::string(v.replace) == "<images>") bytes.replace(bytes.find("</img>"), 6, "</images>");
      if (std::string(v.replace) == "<filez>") bytes.replace(bytes.find("</files>"), 8, "</filez>");
      if (std::string(v.replace) == "<files/><old>") bytes.replace(bytes.find("</files>"), 8, "</old>");
      if (std::string(v.replace) == "<checkmodulez>")
        bytes.replace(bytes.find("</checkmodules>"), 15, "</checkmodulez>");
      if (std::string(v.replace) == "<configuration name")
        bytes.replace(bytes.find("</config>"), 9, "</configuration>");
    }
    CInstallConfig config;
    LoadFixture(config, bytes, (Expect64BitOs() ? v.parse64 : v.parse32) != 0);
    std::vector<std::string> errors = ErrorTexts();
    const bool parsed = (Expect64BitOs() ? v.parse64 : v.parse32) != 0;
    if (*v.logged && !parsed) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], v.logged);
    } else {
      EXPECT_TRUE(errors.empty()) << errors.front();
    }
    // Where only one system fails (at "osproxy"), it fails before the files.
    const int expectedFiles = (v.parse64 != v.parse32 && !parsed) ? 0 : v.files;
    std::vector<CInstallFileInfo> files;
    config.GetFiles(files);
    EXPECT_EQ(static_cast<int>(files.size()), expectedFiles);
    CInstallFileInfo uninstaller;
    EXPECT_EQ(config.GetPackagedUninstaller(uninstaller), v.packagedUninstaller != 0);
    CCodePageString modules, proxy, exclude;
    EXPECT_EQ(config.GetCheckModules(modules, proxy, exclude), v.checkModules != 0);
    ErrorTexts();
  }
}

TEST_F(ConfigTest, MissingOrMalformedDocument) {
  CInstallConfig config;
  EXPECT_FALSE(config.Parse());  // nothing loaded

  const std::wstring missing = dir_ + L"\\NoSuchConfig.xml";
  EXPECT_FALSE(config.Load(CCodePageString(missing.c_str(), 0)));
  EXPECT_FALSE(config.Parse());
  std::vector<std::string> errors = ErrorTexts();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("KyXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in ", 0), 0u)
      << errors[0];

  // Cut in the middle of an element: not well-formed.
  const std::string fixture = ReadBytes(DataPath("InstallConfig.xml"));
  const std::string broken = Place(L"Broken.xml", fixture.substr(0, fixture.find("<files>") + 12));
  EXPECT_FALSE(config.Load(CCodePageString(broken.c_str(), 0)));
  EXPECT_FALSE(config.Parse());
  errors = ErrorTexts();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("KyXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in " + broken + ": ",
                            0),
            0u)
      << errors[0];

  // A good document after a failed one, then a failed one again: the good
  // one is freed (Parse has nothing to read).
  LoadFixture(config, fixture);
  EXPECT_FALSE(config.Load(CCodePageString(missing.c_str(), 0)));
  EXPECT_FALSE(config.Parse());
  CCodePageString modules, proxy, exclude;
  EXPECT_FALSE(config.GetCheckModules(modules, proxy, exclude));
}

// Macro expansion, with {W}, {R} for the Windows directory and its drive root.
struct MacroCase {
  const wchar_t* input;
  const wchar_t* on64;
  const wchar_t* on32;
};

const MacroCase kMacroCases[] = {
    {L"$(ExtractDir)\\a", L"C:\\T\\a", L"C:\\T\\a"},
    {L"$(extractdir)\\a", L"C:\\T\\a", L"C:\\T\\a"},
    {L"$(EXTRACTDIR)\\$(windows)", L"C:\\T\\{W}", L"C:\\T\\{W}"},
    {L"$(ExtractDir\\a", L"$(ExtractDir\\a", L"$(ExtractDir\\a"},  // no closing parenthesis
    {L"$(Windows)\\Fonts", L"{W}\\Fonts", L"{W}\\Fonts"},
    {L"$(System32_x86)\\a.dll", L"{W}\\SysWow64\\a.dll", L"{W}\\System32\\a.dll"},
    {L"$(System32_x64)\\b.dll", L"{W}\\System32\\b.dll", L"$(System32_x64)\\b.dll"},
    {L"$(System32_x86)\\a.dll|$(System32_x64)\\b.dll", L"{W}\\SysWow64\\a.dll|{W}\\System32\\b.dll",
     L"{W}\\System32\\a.dll|$(System32_x64)\\b.dll"},
    {L"$(ProgramFiles_x86)\\Tools\\a.exe", L"{R}Program Files (x86)\\Tools\\a.exe", L"{R}Program Files\\Tools\\a.exe"},
    // An unknown macro stops the expansion: it and the rest stay.
    {L"$(Unknown)\\$(Windows)", L"$(Unknown)\\$(Windows)", L"$(Unknown)\\$(Windows)"},
    {L"$(Windows)\\$(Unknown)\\$(Windows)", L"{W}\\$(Unknown)\\$(Windows)", L"{W}\\$(Unknown)\\$(Windows)"},
    {L"$()x", L"$()x", L"$()x"},
    {L"(a)$(Windows)$(ExtractDir)", L"(a){W}C:\\T", L"(a){W}C:\\T"},
    {L"no macros here", L"no macros here", L"no macros here"},
    {L"", L"", L""},
};

TEST_F(ConfigTest, ExpandsPathMacros) {
  CInstallConfig config;
  config.SetExtractDir(CCodePageString(L"C:\\T\\", 0));  // one trailing backslash is dropped
  for (const MacroCase& c : kMacroCases) {
    CCodePageString text(c.input, 0);
    EXPECT_TRUE(config.ExpandMacros(text));
    const std::wstring expected = Expand(Expect64BitOs() ? c.on64 : c.on32, L"C:\\T");
    EXPECT_STREQ(text.GetWide(), expected.c_str()) << Narrow(c.input);
    EXPECT_STREQ(text.GetAnsi(), CCodePageString(expected.c_str(), 0).GetAnsi()) << Narrow(c.input);
  }
}

TEST_F(ConfigTest, ExtractDirIsTakenLiterally) {
  CInstallConfig config;
  CCodePageString text(L"$(ExtractDir)\\a", 0);
  EXPECT_TRUE(config.ExpandMacros(text));  // not set yet: empty
  EXPECT_STREQ(text.GetWide(), L"\\a");

  // A working directory whose name contains macro text stays that directory.
  config.SetExtractDir(CCodePageString(L"C:\\Temp\\$(Windows)\\$(Nope)\\W", 0));
  text = CCodePageString(L"$(ExtractDir)\\a|$(Windows)", 0);
  EXPECT_TRUE(config.ExpandMacros(text));
  EXPECT_STREQ(text.GetWide(), Expand(L"C:\\Temp\\$(Windows)\\$(Nope)\\W\\a|{W}", L"").c_str());

  config.SetExtractDir(CCodePageString(L"D:\\Work\\\\", 0));  // only one backslash goes
  text = CCodePageString(L"$(ExtractDir)", 0);
  config.ExpandMacros(text);
  EXPECT_STREQ(text.GetWide(), L"D:\\Work\\");
}

TEST(ConfigInstance, OneInstanceForAllThreads) {
  std::vector<CInstallConfig*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = CInstallConfig::GetInstance(); });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (CInstallConfig* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(CInstallConfig::GetInstance(), seen[0]);
}

}  // namespace
