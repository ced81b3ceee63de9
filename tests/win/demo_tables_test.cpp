// The demo package's configuration as the installer reads it: the fourteen
// signed string tables, the install configuration document and the common
// settings file, taken from the assembled package folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OldProduct.h"
#include "demo_test_support.h"
#include "support/KyXml.h"
#include "support/SignedContainer.h"

using namespace demo_test;

namespace {

struct Language {
  const char* element;  // element under config/global/lang
  const char* code;     // file name suffix
  int langid;
};
const Language kLanguages[] = {
    {"cn", "CN", 2052}, {"tc", "TC", 1028}, {"en", "EN", 1033}, {"ru", "RU", 1049}, {"fr", "FR", 1036},
    {"jp", "JP", 1041}, {"kr", "KR", 1042}, {"ar", "AR", 1025}, {"id", "ID", 1057}, {"pl", "PL", 1045},
    {"th", "TH", 1054}, {"de", "DE", 1031}, {"kz", "KZ", 1087}, {"nl", "NL", 1043}};

// Texts the user reads, which must be translated.
const char* const kTranslatedKeys[] = {"IDS_WELCOME", "IDS_INSTALL", "IDS_INSTALL_OK", "IDS_TIP_INSTALLING_PRODUCT",
                                       "IDS_KILL_PROCESS_TIP", "IDS_SHORT_CUT_MANAGER_TOOL", "IDS_SELECT_LANG",
                                       "IDS_UNINSTALL_OL_PRODUCT_FAILED"};

class XmlDocument {
 public:
  ~XmlDocument() {
    if (doc_) corvane::KyXmlFree(doc_);
  }
  corvane::KyXmlHandle* Out() { return &doc_; }
  corvane::KyXmlHandle Get() const { return doc_; }

 private:
  corvane::KyXmlHandle doc_ = nullptr;
};

corvane::KyXmlHandle Child(corvane::KyXmlHandle node, const char* name) {
  corvane::KyXmlHandle child = nullptr;
  if (node) corvane::KyXmlGetSingleChild(node, name, &child);
  return child;
}

std::vector<corvane::KyXmlHandle> Children(corvane::KyXmlHandle node) {
  uint32_t count = 0;
  if (!node || corvane::KyXmlGetChildren(node, nullptr, &count) != 0) return {};
  std::vector<corvane::KyXmlHandle> out(count);
  if (count && corvane::KyXmlGetChildren(node, out.data(), &count) != 0) return {};
  return out;
}

const char* Text(corvane::KyXmlHandle node) {
  const char* text = nullptr;
  if (node) corvane::KyXmlGetClassName(node, &text);
  return text;
}

const char* Attribute(corvane::KyXmlHandle node, const char* name) {
  const char* value = nullptr;
  if (node) corvane::KyXmlGetAttribute(node, name, &value);
  return value;
}

// One language table, opened the way the installer opens it.
struct Table {
  XmlDocument doc;
  std::map<std::string, std::wstring> ui, properties, consts;
  size_t pathEntries = 0;
};

::testing::AssertionResult LoadTable(const Language& lang, Table* table) {
  std::string path = Narrow(PackageDir()) + "\\InstallConfig_" + lang.code + ".ini";
  uint32_t length = 0;
  if (!corvane::ReadSignedContainer(path.c_str(), nullptr, &length))
    return ::testing::AssertionFailure() << path << " does not verify under its own name";
  std::vector<char> text(length + 1);
  if (!corvane::ReadSignedContainer(path.c_str(), text.data(), &length))
    return ::testing::AssertionFailure() << path << ": second read failed";
  if (corvane::KyXmlLoadFromMemory(text.data(), length, table->doc.Out()) != 0)
    return ::testing::AssertionFailure() << path << " is no XML document";
  uint32_t codePage = 1;
  if (corvane::KyXmlGetDocumentCodePage(table->doc.Get(), &codePage) != 0 || codePage != CP_UTF8)
    return ::testing::AssertionFailure() << path << " does not declare UTF-8 (code page " << codePage << ")";
  corvane::KyXmlHandle config = Child(table->doc.Get(), "config");
  struct {
    const char* name;
    std::map<std::string, std::wstring>* into;
  } sections[] = {{"UIStringTable", &table->ui}, {"PropertyTable", &table->properties}, {"Const", &table->consts}};
  for (auto& section : sections) {
    corvane::KyXmlHandle node = Child(config, section.name);
    if (!node) return ::testing::AssertionFailure() << path << " has no section " << section.name;
    for (corvane::KyXmlHandle entry : Children(node)) {
      const char* name = nullptr;
      // The element name is the key: read it back through a lookup by name.
      for (const char* key : kUiKeys)
        if (Child(node, key) == entry) name = key;
      for (const char* key : kConstKeys)
        if (Child(node, key) == entry) name = key;
      for (const char* key : {"Bank", "Product", "ToolsDir", "Version"})
        if (Child(node, key) == entry) name = key;
      if (name) (*section.into)[name] = Wide(Text(entry), CP_UTF8);
    }
  }
  table->pathEntries = Children(Child(config, "PathTable")).size();
  return ::testing::AssertionSuccess();
}

class DemoTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(corvane::CryptoStartup(), 0u); }
  static void TearDownTestSuite() { corvane::CryptoCleanup(); }
};

}  // namespace

TEST_F(DemoTables, EveryLanguageHasEveryKeySwitchAndPathTable) {
  Table english;
  ASSERT_TRUE(LoadTable(kLanguages[2], &english));
  ASSERT_EQ(sizeof kUiKeys / sizeof kUiKeys[0], 61u);
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.code);
    Table table;
    ASSERT_TRUE(LoadTable(lang, &table));
    for (const char* key : kUiKeys) {
      auto found = table.ui.find(key);
      ASSERT_NE(found, table.ui.end()) << key;
      EXPECT_FALSE(found->second.empty()) << key;
    }
    for (const char* key : kConstKeys) {
      auto found = table.consts.find(key);
      ASSERT_NE(found, table.consts.end()) << key;
      const std::wstring& v = found->second;
      bool hex = v.size() == 10 && v[0] == L'0' && (v[1] == L'x' || v[1] == L'X');
      for (size_t i = 2; hex && i < v.size(); ++i) hex = iswxdigit(v[i]) != 0;
      EXPECT_TRUE(hex) << key << " = " << Narrow(v);
    }
    EXPECT_GT(table.pathEntries, 0u);
    // One product in every language: the same identity, CSP and older product.
    for (const char* key : {"IDS_PRODUCT_CODE", "IDS_CSP_NAME", "IDS_OLD_PRODUCT_CODE", "IDS_PATH_MANAGER_TOOL",
                            "IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", "IDS_URL"})
      EXPECT_EQ(table.ui[key], english.ui[key]) << key;
    if (lang.langid != 1033) {
      for (const char* key : kTranslatedKeys) EXPECT_NE(table.ui[key], english.ui[key]) << key << " is not translated";
    }
  }
  // The packaged uninstaller removes the older product these tables name.
  EXPECT_EQ(english.ui["IDS_OLD_PRODUCT_CODE"], DRAVIK_OLD_PRODUCT_CODE);
  EXPECT_EQ(english.ui["IDS_CSP_NAME"], L"Q&X CSP for DRAVIK V5");
}

TEST_F(DemoTables, InstallConfigIsGb2312WithEverySchemaElement) {
  std::wstring pkg = PackageDir();
  XmlDocument doc;
  ASSERT_EQ(corvane::KyXmlLoadFromFile(Narrow(pkg + L"\\InstallConfig.xml").c_str(), doc.Out()), 0u);
  int32_t encoding = -2;
  ASSERT_EQ(corvane::KyXmlGetEncoding(doc.Get(), &encoding), 0u);
  EXPECT_EQ(encoding, corvane::KYXML_ENCODING_GB2312);
  corvane::KyXmlHandle config = Child(doc.Get(), "config");
  EXPECT_EQ(Wide(Attribute(config, "name"), 936), L"\x585E\x5C14\x8499\x7279\x94F6\x884C" L"USB Key");  // 塞尔蒙特银行

  // A package path "\PackageFiles\a\b" names <package folder>\a\b.
  auto packaged = [&](const char* src) {
    std::wstring path = Wide(src, 936);
    const std::wstring top = L"\\PackageFiles";
    if (path.compare(0, top.size(), top) != 0) return false;
    return GetFileAttributesW((pkg + path.substr(top.size())).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  corvane::KyXmlHandle global = Child(config, "global");
  corvane::KyXmlHandle img = Child(global, "img");
  for (const char* name : {"logo", "ico", "splash"}) {
    corvane::KyXmlHandle e = Child(img, name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_TRUE(packaged(Attribute(e, "src"))) << name;
    EXPECT_NE(Attribute(e, "dest"), nullptr) << name;
  }
  corvane::KyXmlHandle lang = Child(global, "lang");
  ASSERT_EQ(Children(lang).size(), 14u);
  for (size_t i = 0; i < 14; ++i) {
    corvane::KyXmlHandle e = Children(lang)[i];
    ASSERT_EQ(e, Child(lang, kLanguages[i].element)) << "language order at " << i;
    EXPECT_EQ(std::string(Attribute(e, "src")), std::string("\\PackageFiles\\InstallConfig_") + kLanguages[i].code + ".ini");
    EXPECT_TRUE(packaged(Attribute(e, "src"))) << kLanguages[i].code;
  }
  EXPECT_TRUE(packaged(Attribute(Child(global, "common"), "src")));
  corvane::KyXmlHandle uninstall = Child(global, "uninstall");
  ASSERT_NE(uninstall, nullptr);
  EXPECT_STREQ(Attribute(uninstall, "src"), "");
  EXPECT_NE(std::string(Attribute(uninstall, "dest")).find("\\Uninstall.exe"), std::string::npos);
  const char* qx = Attribute(Child(global, "uninstall_qx"), "src");
  ASSERT_NE(qx, nullptr);
  EXPECT_NE(std::string(qx).find("DRAVIK_QX_Uninstall.exe"), std::string::npos);
  EXPECT_TRUE(packaged(qx));
  for (const char* bits : {"x86", "x64"}) {
    corvane::KyXmlHandle e = Child(Child(global, "osproxy"), bits);
    EXPECT_NE(Attribute(e, "src"), nullptr) << bits;
    EXPECT_NE(Attribute(e, "dest"), nullptr) << bits;
  }

  // The deployment list: every file is in the package; each COM server is
  // listed 64-bit first; the certificates go to the folder the certificate
  // step reads; shared libraries are kept on removal.
  std::vector<corvane::KyXmlHandle> files = Children(Child(Child(config, "install"), "files"));
  ASSERT_GE(files.size(), 20u);
  std::set<std::wstring> listed;
  int registered64 = 0, registered32 = 0, certs = 0, shared = 0;
  for (corvane::KyXmlHandle e : files) {
    const char* src = Attribute(e, "src");
    const char* dest = Attribute(e, "dest");
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dest, nullptr);
    EXPECT_TRUE(packaged(src)) << src;
    listed.insert(Wide(src, 936));
    bool is64 = Attribute(e, "is64Bit") && _stricmp(Attribute(e, "is64Bit"), "true") == 0;
    if (Attribute(e, "needRegister")) {
      if (is64)
        ++registered64;
      else
        EXPECT_EQ(registered32++ < registered64, true) << src << " comes before its 64-bit twin";
    }
    std::string d = dest;
    if (d.size() > 4 && _stricmp(d.c_str() + d.size() - 4, ".cer") == 0) {
      ++certs;
      EXPECT_EQ(d.rfind("$(ExtractDir)\\PackageFiles\\CertToReg\\", 0), 0u) << d;
    }
    if (Attribute(e, "share")) {
      ++shared;
      EXPECT_STREQ(Attribute(e, "equalVersionNoCopy"), "true") << src;
    }
    // 64-bit files (and the registry files of 64-bit Windows) carry "64" in their names.
    EXPECT_EQ(is64, std::string(src).find("64") != std::string::npos)
        << src << ": a 64-bit file must be marked is64Bit, and only those";
  }
  EXPECT_EQ(registered64, 1);
  EXPECT_EQ(registered32, 1);
  EXPECT_EQ(certs, 5);
  EXPECT_EQ(shared, 2);
  // Every program and library of the package is deployed.
  std::vector<std::wstring> all;
  ListFiles(pkg, L"\\PackageFiles\\", &all);
  for (const std::wstring& file : all) {
    std::wstring lower = file;
    for (auto& c : lower) c = towlower(c);
    bool program = lower.size() > 4 && (lower.substr(lower.size() - 4) == L".dll" || lower.substr(lower.size() - 4) == L".exe");
    // The packaged uninstaller and the OS proxy are started from the working directory.
    if (program && lower.find(L"uninstall.exe") == std::wstring::npos && lower.find(L"osproxy") == std::wstring::npos) {
      EXPECT_TRUE(listed.count(file)) << Narrow(file) << " is packed but never deployed";
    }
  }

  corvane::KyXmlHandle check = Child(Child(config, "install"), "checkmodules");
  for (const char* name : {"module", "proxy", "exclude"})
    for (const char* bits : {"x86", "x64"}) EXPECT_NE(Attribute(Child(check, name), bits), nullptr) << name << " " << bits;
}

TEST_F(DemoTables, CommonSettingsHoldTheCspRegistration) {
  std::wstring ini = PackageDir() + L"\\InstallConfig_Common.ini";
  auto read = [&](const wchar_t* section, const std::wstring& key) {
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(section, key.c_str(), L"", buffer, 1024, ini.c_str());
    return std::wstring(buffer);
  };
  // "$(name)" from [PropertyTable], as the installer's common lookup does it.
  auto substituted = [&](std::wstring text) {
    for (size_t open; (open = text.find(L"$(")) != std::wstring::npos;) {
      size_t close = text.find(L')', open);
      if (close == std::wstring::npos) break;
      std::wstring value = read(L"PropertyTable", text.substr(open + 2, close - open - 2));
      EXPECT_FALSE(value.empty()) << Narrow(text);
      text.replace(open, close - open + 1, value);
    }
    return text;
  };
  const wchar_t* names[] = {L"IMAGE_PATH", L"SIGNATURE", L"TYPE", L"LANGUAGE_TYPE", L"INSTALL_LANGUAGE", L"CSP_NAME"};
  int keys = 0;
  for (const wchar_t* name : names) {
    EXPECT_FALSE(read(L"CspToReg", std::wstring(L"IDS_CSP_REG_NAME_") + name).empty()) << Narrow(name);
    ++keys;
  }
  for (const wchar_t* suffix : {L"_X64", L"_X86_X64", L"_X86"}) {
    SCOPED_TRACE(Narrow(suffix));
    std::wstring path = substituted(read(L"CspToReg", std::wstring(L"IDS_CSP_REG_PATH") + suffix));
    EXPECT_EQ(path.substr(path.rfind(L'\\') + 1), L"Q&X CSP for DRAVIK V5");
    EXPECT_EQ(path.find(L"SOFTWARE\\"), 0u);
    EXPECT_EQ(path.find(L"Wow6432Node") != std::wstring::npos, std::wstring(suffix) == L"_X86_X64");
    ++keys;
    for (const wchar_t* value : {L"IMAGE_PATH", L"SIGNATURE", L"CSP_NAME", L"TYPE", L"LANGUAGE_TYPE", L"INSTALL_LANGUAGE"}) {
      std::wstring text = substituted(read(L"CspToReg", std::wstring(L"IDS_CSP_REG_VALUE_") + value + suffix));
      ++keys;
      ASSERT_FALSE(text.empty()) << Narrow(value);
      if (std::wstring(value) == L"SIGNATURE") {
        EXPECT_EQ(text.size(), 272u);
        for (wchar_t c : text) EXPECT_TRUE(iswxdigit(c));
      } else if (std::wstring(value) == L"IMAGE_PATH") {
        EXPECT_EQ(_wcsicmp(text.c_str(), L"%SystemRoot%\\System32\\dravikcsps.dll"), 0) << Narrow(text);
      } else if (std::wstring(value) == L"CSP_NAME") {
        EXPECT_EQ(text, L"dravikPkcs11_v1.dll");
      } else {
        EXPECT_EQ(GetPrivateProfileIntW(L"CspToReg", (std::wstring(L"IDS_CSP_REG_VALUE_") + value + suffix).c_str(), 0,
                                        ini.c_str()),
                  1u);
      }
    }
  }
  EXPECT_EQ(keys, 27);
}
