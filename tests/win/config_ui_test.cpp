// The language string tables and the common settings file on real files:
// tables signed at build time (English in UTF-8, Chinese in GB2312), tables
// signed here for the cases corvane-sign refuses to make, the lookups with
// their substitution, escapes, capacities and status codes, the integer
// switches, and a reload on one thread while others look texts up.
#include "config/UIConfig.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "capturing_logger.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/Status.h"
#include "core/signed_container.h"
#include "signer.h"
#include "support/CodePageString.h"
#include "support/SignedContainer.h"

using namespace corvane;

namespace {

// A fixture file as a Windows path (backslashes: the part after the last one
// is the name a table is checked under).
std::wstring DataPath(const char* name) {
  std::wstring path;
  for (const char* p = CORVANE_CONFIG_DATA_DIR; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  path += L'\\';
  for (const char* p = name; *p; ++p) path += static_cast<wchar_t>(*p);
  return path;
}

std::string ReadBytes(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Ansi(const std::wstring& text) { return CCodePageString(text.c_str(), 0).GetAnsi(); }

// A container of `content` signed with the build's private key for `name`.
std::string Sign(const std::string& name, const std::string& content) {
  std::string error;
  sign::Pkey key = sign::LoadPrivateKey(CORVANE_CONFIG_SIGNING_KEY, error);
  EXPECT_TRUE(key) << error;
  if (!key) return std::string();
  EVP_PKEY* k = key.get();
  auto signer = [k](const uint8_t* digest, size_t n, std::vector<uint8_t>& signature) {
    return sign::SignSha1Digest(k, digest, n, signature);
  };
  std::vector<uint8_t> out;
  EXPECT_TRUE(crypto::BuildSignedContainer(name, content, {7, 1, 9, 3, 5}, signer, {}, out, error)) << error;
  return std::string(out.begin(), out.end());
}

class UIConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CryptoStartup(), 0u);
    previous_ = ExchangeProcessLogger(&logger_);
    wchar_t temp[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    dir_ = std::wstring(temp) + L"corvane-uiconfig-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    ASSERT_NE(GetFileAttributesW(dir_.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  void TearDown() override {
    ExchangeProcessLogger(previous_);
    CryptoCleanup();
    for (auto it = written_.rbegin(); it != written_.rend(); ++it) {
      if (!DeleteFileW(it->c_str())) RemoveDirectoryW(it->c_str());
    }
    RemoveDirectoryW(dir_.c_str());
  }

  std::wstring Place(const std::wstring& relative, const std::string& bytes) {
    const std::wstring path = dir_ + L"\\" + relative;
    std::ofstream(path.c_str(), std::ios::binary) << bytes;
    written_.push_back(path);
    return path;
  }
  std::wstring MakeDir(const std::wstring& relative) {
    const std::wstring path = dir_ + L"\\" + relative;
    EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    written_.push_back(path);
    return path;
  }

  // Records of the string-table reader itself (the XML layer's are dropped).
  std::vector<std::string> LoadRecords() {
    std::vector<std::string> texts;
    for (const LogRecord& r : logger_.Take()) {
      if (r.source != ".\\UIConfig") continue;
      EXPECT_EQ(r.level, 1) << r.text;
      texts.push_back(r.text);
    }
    return texts;
  }

  CapturingLogger logger_;
  ILogger* previous_ = nullptr;
  std::wstring dir_;
  std::vector<std::wstring> written_;
};

// GetString on the English table: the text or the failure, the capacity
// afterwards and the reason left in the last error.
struct StringCase {
  const wchar_t* key;
  uint32_t capacity;
  const wchar_t* text;  // null: the lookup fails
  uint32_t status;
};

const std::wstring kP127(127, L'p');

const StringCase kStringCases[] = {
    {L"IDS_PRODUCT_NAME", 260, L"Corvane Security Suite", 0},
    {L"IDS_VERSION", 260, L"Version 2", 0},
    {L"IDS_NESTED", 260, L"Dravik Bank Corvane Suite", 0},  // a property that refers to another
    {L"IDS_MULTILINE", 260, L"Line one\r\nLine two\r\nLine three", 0},
    {L"IDS_ESCAPE_IN_PROPERTY", 260, L"Tip: first\r\nsecond", 0},
    {L"IDS_EMPTY", 260, L"", 0},
    {L"IDS_EMPTY", 1, L"", 0},
    {L"IDS_WELCOME", 260, L"\u6B22\u8FCE\u4F7F\u7528 Corvane \u5B89\u5168\u63A7\u4EF6", 0},
    {L"IDS_PROPERTY_127", 260, kP127.c_str(), 0},
    // Capacities: the text needs its length + 1.
    {L"IDS_PRODUCT_NAME", 23, L"Corvane Security Suite", 0},
    {L"IDS_PRODUCT_NAME", 22, nullptr, KY_E_VALUE_TOO_LONG},
    {L"IDS_PRODUCT_NAME", 0, nullptr, KY_E_VALUE_TOO_LONG},
    // "x$(Word)" (8 characters) becomes "xabcdefghij" (11).
    {L"IDS_WORD", 12, L"xabcdefghij", 0},
    {L"IDS_WORD", 11, nullptr, KY_E_SUBSTITUTION},  // the substitution exceeds by one
    {L"IDS_WORD", 9, nullptr, KY_E_SUBSTITUTION},
    {L"IDS_WORD", 8, nullptr, KY_E_VALUE_TOO_LONG},  // the raw text does not fit
    // Substitution failures.
    {L"IDS_NO_PROPERTY", 260, nullptr, KY_E_SUBSTITUTION},
    {L"IDS_UNTERMINATED", 260, nullptr, KY_E_SUBSTITUTION},
    {L"IDS_PROPERTY_128", 260, nullptr, KY_E_SUBSTITUTION},
    {L"IDS_SELF", 260, nullptr, KY_E_SUBSTITUTION},     // $(Self) is "$(Self)"
    {L"IDS_MUTUAL", 260, nullptr, KY_E_SUBSTITUTION},   // Ping and Pong name each other
    {L"IDS_GROWING", 1024, nullptr, KY_E_SUBSTITUTION},  // "ab$(Grow)" grows until it does not fit
    // Keys are case-sensitive; a missing one is the XML layer's invalid parameter.
    {L"IDS_NO_SUCH_KEY", 260, nullptr, KY_E_INVALID_PARAMETER},
    {L"ids_product_name", 260, nullptr, KY_E_INVALID_PARAMETER},
    {L"Ver", 260, nullptr, KY_E_INVALID_PARAMETER},  // PropertyTable is not looked up directly
};

TEST_F(UIConfigTest, StringLookups) {
  CUIConfig config;
  ASSERT_TRUE(config.Load(DataPath("InstallConfig_EN.ini").c_str()));
  for (const StringCase& c : kStringCases) {
    SCOPED_TRACE(::testing::Message() << CCodePageString(c.key, 0).GetAnsi() << " capacity " << c.capacity);
    std::vector<wchar_t> buffer(c.capacity + 1, L'#');
    uint32_t capacity = c.capacity;
    SetLastError(0);
    const bool ok = config.GetString(c.key, buffer.data(), &capacity);
    if (c.text) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(capacity, c.capacity);
      EXPECT_STREQ(buffer.data(), c.text);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(capacity, 0u);
      EXPECT_EQ(GetLastError(), c.status);
    }
    EXPECT_EQ(buffer[c.capacity], L'#');  // nothing beyond the capacity is written
  }
}

// GetText gives the whole text, however long it is, raw or after its
// properties are replaced; a lookup that cannot succeed gives nothing.
TEST_F(UIConfigTest, WholeTextsWhateverTheirLength) {
  CUIConfig config;
  ASSERT_TRUE(config.Load(DataPath("InstallConfig_EN.ini").c_str()));
  std::wstring digits;
  for (int i = 0; i < 150; ++i) digits += L"0123456789";
  const struct {
    const wchar_t* key;
    std::wstring text;
  } cases[] = {
      {L"IDS_PRODUCT_NAME", L"Corvane Security Suite"},
      {L"IDS_LONG", std::wstring(1270, L'p')},  // ten properties of 127
      {L"IDS_LONG_RAW", digits},                // 1500 characters as they stand
      {L"IDS_EMPTY", L""},
      {L"IDS_SELF", L""},
      {L"IDS_GROWING", L""},
      {L"IDS_NO_SUCH_KEY", L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config.GetText(c.key), c.text) << CCodePageString(c.key, 0).GetAnsi();
}

TEST_F(UIConfigTest, LookupFailuresAreLoggedByTheXmlLayerOnly) {
  CUIConfig config;
  ASSERT_TRUE(config.Load(DataPath("InstallConfig_EN.ini").c_str()));
  logger_.Take();
  wchar_t buffer[64];
  uint32_t capacity = 64;
  EXPECT_FALSE(config.GetString(L"IDS_NO_SUCH_KEY", buffer, &capacity));
  std::vector<LogRecord> records = logger_.Take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, 3);
  EXPECT_EQ(records[0].source, "..\\..\\source\\KyXml");
  EXPECT_EQ(records[0].text, "KyXmlGetClassName()->Invalid parameter!");
  // A self-referring property fails without a record of its own.
  capacity = 64;
  EXPECT_FALSE(config.GetString(L"IDS_SELF", buffer, &capacity));
  EXPECT_TRUE(logger_.Take().empty());
}

struct HexCase {
  const wchar_t* key;
  bool ok;
  int32_t value;  // when ok
};

const HexCase kHexCases[] = {
    {L"One", true, 1},
    {L"Splash", true, 1},
    {L"LowerDigits", true, 10},  // 0X and lower-case digits
    {L"MixedCase", true, 0x7FFFFFFE},
    {L"Max", true, 0x7FFFFFFF},
    {L"AboveMax", true, 0x7FFFFFFF},  // held at the largest signed value
    {L"Longer", true, 0x10FF},        // digits after the eighth still count
    {L"Trailing", true, 1},           // parsing stops at the first non-digit
    {L"Absent", true, 77},            // the default
    {L"Digit", false, 0},             // "1"
    {L"Short", false, 0},             // "0x1"
    {L"NoPrefix", false, 0},
    {L"BadLastDigit", false, 0},
    {L"BadFifthDigit", false, 0},
    {L"Empty", false, 0},
};

TEST_F(UIConfigTest, HexSwitches) {
  CUIConfig config;
  int32_t value = 0x5A5A;
  EXPECT_FALSE(config.GetHex(L"One", &value, 77));  // no table yet
  EXPECT_EQ(value, 0x5A5A);
  ASSERT_TRUE(config.Load(DataPath("InstallConfig_EN.ini").c_str()));
  for (const HexCase& c : kHexCases) {
    SCOPED_TRACE(CCodePageString(c.key, 0).GetAnsi());
    value = 0x5A5A;
    EXPECT_EQ(config.GetHex(c.key, &value, 77), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 0x5A5A);
  }
}

TEST_F(UIConfigTest, Gb2312Table) {
  CUIConfig config;
  ASSERT_TRUE(config.Load(DataPath("InstallConfig_CN.ini").c_str()));
  wchar_t buffer[128];
  uint32_t capacity = 128;
  ASSERT_TRUE(config.GetString(L"IDS_PRODUCT_NAME", buffer, &capacity));
  EXPECT_STREQ(buffer, L"\u94F6\u884C\u5B89\u5168\u63A7\u4EF6");
  ASSERT_TRUE(config.GetString(L"IDS_VERSION", buffer, &capacity));
  EXPECT_STREQ(buffer, L"\u7248\u672C 2.5");
  ASSERT_TRUE(config.GetString(L"IDS_MULTILINE", buffer, &capacity));
  EXPECT_STREQ(buffer, L"\u7B2C\u4E00\u884C\r\n\u7B2C\u4E8C\u884C");
  // Twelve bytes in GB2312, but six characters: capacity counts characters.
  capacity = 7;
  EXPECT_TRUE(config.GetString(L"IDS_PRODUCT_NAME", buffer, &capacity));
  int32_t splash = -1;
  EXPECT_TRUE(config.GetHex(L"Splash", &splash, 1));
  EXPECT_EQ(splash, 0);
}

TEST_F(UIConfigTest, LoadLogsAndReplaces) {
  CUIConfig config;
  wchar_t buffer[64];
  uint32_t capacity = 64;
  EXPECT_FALSE(config.GetString(L"IDS_PRODUCT_NAME", buffer, &capacity));  // before any Load
  EXPECT_EQ(capacity, 0u);
  EXPECT_EQ(GetLastError(), KY_E_NOT_FOUND);

  const std::wstring en = DataPath("InstallConfig_EN.ini");
  ASSERT_TRUE(config.Load(en.c_str()));
  EXPECT_EQ(LoadRecords(), std::vector<std::string>{"CUIConfig::Load()->" + Ansi(en)});
  const std::wstring cn = DataPath("InstallConfig_CN.ini");
  ASSERT_TRUE(config.Load(cn.c_str()));
  EXPECT_EQ(LoadRecords(), std::vector<std::string>{"CUIConfig::Load()->" + Ansi(cn)});
  capacity = 64;
  ASSERT_TRUE(config.GetString(L"IDS_PRODUCT_NAME", buffer, &capacity));
  EXPECT_STREQ(buffer, L"\u94F6\u884C\u5B89\u5168\u63A7\u4EF6");

  // A failed Load leaves no table, not the previous one.
  const std::wstring missing = dir_ + L"\\InstallConfig_FR.ini";
  EXPECT_FALSE(config.Load(missing.c_str()));
  EXPECT_TRUE(LoadRecords().empty());  // nothing to log for a file that is not there
  capacity = 64;
  EXPECT_FALSE(config.GetString(L"IDS_PRODUCT_NAME", buffer, &capacity));
  EXPECT_EQ(GetLastError(), KY_E_NOT_FOUND);
  int32_t value = 3;
  EXPECT_FALSE(config.GetHex(L"Splash", &value, 1));
  EXPECT_EQ(value, 3);

  EXPECT_FALSE(config.Load(nullptr));
  EXPECT_FALSE(config.Load(L""));
  const std::wstring tooLong = dir_ + L"\\" + std::wstring(MAX_PATH, L'a');
  EXPECT_FALSE(config.Load(tooLong.c_str()));
}

// Tables that fail verification or do not parse: the path is logged (the
// file exists), the load fails and no table is left.
TEST_F(UIConfigTest, TablesThatAreRefused) {
  const std::string english = ReadBytes(DataPath("InstallConfig_EN.ini"));
  ASSERT_GT(english.size(), 384u);
  std::string tampered = english;
  tampered[100] ^= 1;  // a header byte that no rule checks, but the signature covers
  const std::string declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  struct Refused {
    const char* what;
    std::wstring name;
    std::string bytes;
    const char* xmlRecord;  // the XML layer's record, or null
  };
  const Refused cases[] = {
      {"signed for another name", L"InstallConfig_RU.ini", english, nullptr},
      {"header changed", L"InstallConfig_EN.ini", tampered, nullptr},
      {"too short", L"InstallConfig_EN.ini", english.substr(0, 255), nullptr},
      {"no declaration", L"InstallConfig_DE.ini",
       Sign("InstallConfig_DE.ini", "<config><UIStringTable><A>a</A></UIStringTable></config>"),
       "KyXmlGetEncoding()->The xml document has no declaration!"},
      {"not well-formed", L"InstallConfig_NL.ini",
       Sign("InstallConfig_NL.ini", declared + "<config><UIStringTable><A>a</UIStringTable></config>"), nullptr},
      {"empty content", L"InstallConfig_PL.ini", Sign("InstallConfig_PL.ini", ""), nullptr},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    CUIConfig config;
    ASSERT_TRUE(config.Load(DataPath("InstallConfig_EN.ini").c_str()));
    logger_.Take();
    const std::wstring path = Place(c.name, c.bytes);
    EXPECT_FALSE(config.Load(path.c_str()));
    std::vector<LogRecord> records = logger_.Take();
    ASSERT_GE(records.size(), 1u);
    EXPECT_EQ(records[0].level, 1);
    EXPECT_EQ(records[0].source, ".\\UIConfig");
    EXPECT_EQ(records[0].text, "CUIConfig::Load()->" + Ansi(path));
    if (c.xmlRecord) {
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[1].text, c.xmlRecord);
    } else {
      EXPECT_EQ(records.size(), 1u);
    }
    wchar_t buffer[64];
    uint32_t capacity = 64;
    EXPECT_FALSE(config.GetString(L"IDS_PRODUCT_NAME", buffer, &capacity));
    EXPECT_EQ(GetLastError(), KY_E_NOT_FOUND);
    DeleteFileW(path.c_str());
  }
}

// An encoding outside the table reads in the system ANSI code page.
TEST_F(UIConfigTest, OtherDeclaredEncodingUsesTheSystemCodePage) {
  CUIConfig config;
  const std::wstring path =
      Place(L"InstallConfig_ID.ini",
            Sign("InstallConfig_ID.ini",
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                 "<config><UIStringTable><IDS_OK>OK $(Mark)</IDS_OK></UIStringTable>"
                 "<PropertyTable><Mark>!</Mark></PropertyTable></config>"));
  ASSERT_TRUE(config.Load(path.c_str()));
  wchar_t buffer[16];
  uint32_t capacity = 16;
  ASSERT_TRUE(config.GetString(L"IDS_OK", buffer, &capacity));
  EXPECT_STREQ(buffer, L"OK !");
}

// Under code page 936 a table may lie in a folder with a Chinese name.
TEST_F(UIConfigTest, CodePage936TableInChineseFolder) {
  if (GetACP() != 936) GTEST_SKIP() << "needs the system code page 936";
  const std::wstring folder = MakeDir(L"\u8BED\u8A00");
  const std::wstring path = Place(L"\u8BED\u8A00\\InstallConfig_CN.ini", ReadBytes(DataPath("InstallConfig_CN.ini")));
  CUIConfig config;
  ASSERT_TRUE(config.Load(path.c_str()));
  EXPECT_EQ(LoadRecords(), std::vector<std::string>{"CUIConfig::Load()->" + Ansi(path)});
  wchar_t buffer[32];
  uint32_t capacity = 32;
  ASSERT_TRUE(config.GetString(L"IDS_VERSION", buffer, &capacity));
  EXPECT_STREQ(buffer, L"\u7248\u672C 2.5");
}

struct CommonCase {
  const wchar_t* key;
  uint32_t capacity;
  const wchar_t* text;  // null: false
};

const CommonCase kCommonCases[] = {
    {L"IDS_CSP_REG_NAME_IMAGE_PATH", 260, L"Image Path"},
    {L"IDS_CSP_REG_PATH_X86", 260,
     L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Corvane Cryptographic Service Provider v1.0"},
    {L"IDS_CSP_REG_VALUE_IMAGE_PATH_X86", 260, L"C:\\Windows\\System32\\corvane_csp.dll"},
    {L"IDS_NOTE", 260, L"First\r\nSecond"},
    {L"IDS_MISSING_PROPERTY", 260, L"[]"},             // a missing property is empty
    {L"IDS_UNTERMINATED", 260, L"abc $(CspName"},      // stays as it is
    {L"IDS_SELF", 260, L"$(Self)!"},                   // a self-reference ends, the text stands
    {L"IDS_CSP_REG_PATH_X86", 61,                      // room for the raw text only
     L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\$(CspName)"},
    {L"IDS_EMPTY", 260, nullptr},
    {L"IDS_NO_SUCH_KEY", 260, nullptr},
};

TEST_F(UIConfigTest, CommonSettingsFile) {
  CUIConfig config;
  wchar_t buffer[260];
  int32_t number = -1;
  EXPECT_FALSE(config.GetCommonString(L"CspToReg", L"IDS_NOTE", buffer, 260));  // no file set
  EXPECT_FALSE(config.GetCommonInt(L"CspToReg", L"IDS_CSP_REG_VALUE_TYPE_X86", &number, 5));
  EXPECT_EQ(number, -1);
  EXPECT_FALSE(config.SetCommonFile((dir_ + L"\\InstallConfig_Common.ini").c_str()));
  EXPECT_FALSE(config.SetCommonFile(nullptr));

  const std::wstring common = DataPath("InstallConfig_Common.ini");
  ASSERT_TRUE(config.SetCommonFile(common.c_str()));
  for (const CommonCase& c : kCommonCases) {
    SCOPED_TRACE(::testing::Message() << CCodePageString(c.key, 0).GetAnsi() << " capacity " << c.capacity);
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    const bool ok = config.GetCommonString(L"CspToReg", c.key, buffer, c.capacity);
    EXPECT_EQ(ok, c.text != nullptr);
    if (ok) {
      EXPECT_STREQ(buffer, c.text);
    }
    if (c.capacity < 260) {
      EXPECT_EQ(buffer[c.capacity], L'#');
    }
  }

  struct IntCase {
    const wchar_t* key;
    int32_t value;
  };
  const IntCase ints[] = {{L"IDS_CSP_REG_VALUE_TYPE_X86", 1},
                          {L"IDS_CSP_REG_VALUE_INSTALL_LANGUAGE_X86", 2052},
                          {L"IDS_CSP_REG_VALUE_LANGUAGE_TYPE_X86", 9},  // written 0: the default
                          {L"IDS_NO_SUCH_KEY", 9}};
  for (const IntCase& c : ints) {
    number = -1;
    EXPECT_TRUE(config.GetCommonInt(L"CspToReg", c.key, &number, 9));
    EXPECT_EQ(number, c.value) << CCodePageString(c.key, 0).GetAnsi();
  }

  // Setting a missing file drops the previous one.
  EXPECT_FALSE(config.SetCommonFile((dir_ + L"\\gone.ini").c_str()));
  EXPECT_FALSE(config.GetCommonString(L"CspToReg", L"IDS_NOTE", buffer, 260));
  EXPECT_FALSE(config.GetCommonInt(L"CspToReg", L"IDS_CSP_REG_VALUE_TYPE_X86", &number, 9));
}

// The worker thread reloads tables while the dialog looks texts up: every
// lookup sees one whole table, the old or the new.
TEST_F(UIConfigTest, ReloadWhileOthersLookUp) {
  CUIConfig config;
  const std::wstring en = DataPath("InstallConfig_EN.ini");
  const std::wstring cn = DataPath("InstallConfig_CN.ini");
  ASSERT_TRUE(config.Load(en.c_str()));

  std::atomic<bool> stop{false};
  std::atomic<int> lookups{0};
  std::atomic<int> wrong{0};
  auto reader = [&] {
    while (!stop.load()) {
      wchar_t buffer[64] = {};
      uint32_t capacity = 64;
      const bool ok = config.GetString(L"IDS_VERSION", buffer, &capacity);
      const bool valid = std::wcscmp(buffer, L"Version 2") == 0 || std::wcscmp(buffer, L"\u7248\u672C 2.5") == 0;
      if (!ok || capacity != 64 || !valid) ++wrong;
      int32_t splash = -1;
      if (!config.GetHex(L"Splash", &splash, 7) || (splash != 0 && splash != 1)) ++wrong;
      ++lookups;
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) readers.emplace_back(reader);
  int failedLoads = 0;
  for (int i = 0; i < 40; ++i) {
    if (!config.Load((i % 2 ? en : cn).c_str())) ++failedLoads;
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(failedLoads, 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(lookups.load(), 0);
  std::printf("%d lookups during 40 reloads\n", lookups.load());
}

TEST(UIConfigInstance, OneInstanceForAllThreads) {
  std::vector<CUIConfig*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = CUIConfig::GetInstance(); });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (CUIConfig* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(CUIConfig::GetInstance(), seen[0]);
}

}  // namespace
