// The XML access layer on real documents: loading from files and memory in
// five encodings, navigation, the two-call child protocol, the declared
// encoding, and the error records the layer writes.
#include "support/KyXml.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "capturing_logger.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Status.h"
#include "support/CodePageString.h"

using namespace corvane;

namespace {

const char kSource[] = "..\\..\\source\\KyXml";

std::string DataPath(const char* name) { return std::string(CORVANE_XML_DATA_DIR) + "/" + name; }

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Installs a capturing logger for the test and puts the previous one back.
class KyXmlTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = ExchangeProcessLogger(&logger_); }
  void TearDown() override { ExchangeProcessLogger(previous_); }

  // The texts of the records written so far, each checked for level 3 and
  // the layer's source name; clears the list.
  std::vector<std::string> TakeErrors() {
    std::vector<std::string> texts;
    for (const LogRecord& r : logger_.records) {
      EXPECT_EQ(r.level, 3) << r.text;
      EXPECT_EQ(r.source, kSource) << r.text;
      texts.push_back(r.text);
    }
    logger_.records.clear();
    return texts;
  }
  using Texts = std::vector<std::string>;

  CapturingLogger logger_;
  ILogger* previous_ = nullptr;
};

// Frees a document at the end of a scope.
struct Document {
  KyXmlHandle handle = nullptr;
  ~Document() {
    if (handle) KyXmlFree(handle);
  }
};

KyXmlHandle Child(KyXmlHandle node, const char* name) {
  KyXmlHandle child = nullptr;
  EXPECT_EQ(KyXmlGetSingleChild(node, name, &child), KY_OK) << name;
  return child;
}

std::string Attribute(KyXmlHandle node, const char* name) {
  const char* value = nullptr;
  EXPECT_EQ(KyXmlGetAttribute(node, name, &value), KY_OK) << name;
  return value ? value : "<null>";
}

// Each fixture document: config/global@name, config/<product element>'s text
// and the two element children of config/files. The byte strings are the
// texts as stored in the file's encoding.
struct FixtureCase {
  const char* file;
  int32_t encoding;
  uint32_t codePage;         // document code page
  UINT ansiCodePage;         // system code page in which the bytes are also the ANSI form
  const char* nameBytes;
  const wchar_t* name;
  const char* productBytes;  // element name
  const wchar_t* product;
  const char* textBytes;
  const wchar_t* text;
};

const FixtureCase kFixtures[] = {
    {"config_utf8.xml", 0, 65001, 65001,
     "\xE9\x93\xB6\xE8\xA1\x8C\xE5\xAE\x89\xE5\x85\xA8\xE6\x8E\xA7\xE4\xBB\xB6\x20\xC3\x9C\x6E\xC3\xAF\x63\xC3\xB8"
     "\x64\xC3\xA9\x20\xE2\x82\xAC",
     L"银行安全控件 Ünïcødé €", "\xE4\xBA\xA7\xE5\x93\x81", L"产品",
     "\xE5\xAF\x86\xE9\x92\xA5\xE7\xAE\xA1\xE7\x90\x86\xE5\xB7\xA5\xE5\x85\xB7\x20\xE2\x9C\x93", L"密钥管理工具 ✓"},
    {"config_gb2312.xml", 3, 936, 936, "\xD2\xF8\xD0\xD0\xB0\xB2\xC8\xAB\xBF\xD8\xBC\xFE", L"银行安全控件",
     "\xB2\xFA\xC6\xB7", L"产品", "\xD6\xA4\xCA\xE9\xB9\xDC\xC0\xED\xB9\xA4\xBE\xDF", L"证书管理工具"},
    // Characters beyond GB2312; trail bytes in the ASCII range.
    {"config_gbk.xml", 1, 936, 936, "\xD6\xEC\xE9\x46\xBB\xF9\xD3\xEB\xCD\xF5\x88\xD2\x86\xB4", L"朱镕基与王堃喆",
     "\xB2\xFA\xC6\xB7", L"产品", "\xE6\x67\xE5\x80\xB9\xA4\xBE\xDF", L"鎔鍊工具"},
    // Four-byte sequences: CJK extension A and characters outside the BMP.
    {"config_gb18030.xml", 2, 54936, 54936,
     "\xC0\xA9\xD5\xB9\x81\x39\xEE\x39\x82\x35\x87\x38\x95\x32\x82\x36\x98\x35\xEE\x37", L"扩展㐀䶵𠀀𪚥",
     "\xB2\xFA\xC6\xB7", L"产品", "\xB9\xFA\xB1\xEA\xA2\xE3\xB9\xA4\xBE\xDF", L"国标€工具"},
    // Big5 is outside the table: the system code page is used. "功" ends in
    // a backslash byte.
    {"config_big5.xml", -1, 0, 950, "\xBB\xC8\xA6\xE6\xA6\x77\xA5\xFE\xB1\xB1\xA8\xEE\xB6\xB5", L"銀行安全控制項",
     "\xA4\xB8\xA5\xF3", L"元件", "\xBE\xCC\xC3\xD2\xBA\xDE\xB2\x7A\xA5\x5C\xAF\xE0", L"憑證管理功能"},
};

// Wine 8 has no GB18030 tables (code page 54936); Windows always has them.
bool CodePageAvailable(uint32_t codePage) {
  if (IsValidCodePage(codePage)) return true;
  static bool told = false;
  if (!told) std::printf("note: code page %u is not available here; its texts are checked as bytes only\n", codePage);
  told = true;
  return false;
}

// Checks one loaded fixture document; `how` names the load in messages.
void CheckFixture(const FixtureCase& c, KyXmlHandle document, const char* how) {
  SCOPED_TRACE(std::string(c.file) + " " + how);
  int32_t encoding = 99;
  ASSERT_EQ(KyXmlGetEncoding(document, &encoding), KY_OK);
  EXPECT_EQ(encoding, c.encoding);
  uint32_t codePage = 99;
  ASSERT_EQ(KyXmlGetDocumentCodePage(document, &codePage), KY_OK);
  EXPECT_EQ(codePage, c.codePage);

  KyXmlHandle config = Child(document, "config");
  ASSERT_NE(config, nullptr);
  KyXmlHandle global = Child(config, "global");
  ASSERT_NE(global, nullptr);
  // From any node of the document.
  encoding = 99;
  EXPECT_EQ(KyXmlGetEncoding(global, &encoding), KY_OK);
  EXPECT_EQ(encoding, c.encoding);

  // Bytes come back exactly as stored.
  const std::string name = Attribute(global, "name");
  EXPECT_EQ(name, c.nameBytes);
  EXPECT_EQ(Attribute(global, "version"), "2.5.0.35");

  // A child looked up by a name in the document's encoding, as the string
  // tables do it: through CCodePageString in the document code page.
  const bool readable = c.codePage != 0 ? CodePageAvailable(c.codePage) : GetACP() == c.ansiCodePage;
  KyXmlHandle product = Child(config, c.productBytes);
  ASSERT_NE(product, nullptr);
  if (readable) {
    CCodePageString key(c.product, codePage);
    EXPECT_STREQ(key.GetEncoded(), c.productBytes);
    EXPECT_EQ(Child(config, key.GetEncoded()), product);
  }
  const char* text = nullptr;
  ASSERT_EQ(KyXmlGetClassName(product, &text), KY_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, c.textBytes);

  // The values as UTF-16 and in the document's code page. Big5 documents
  // name no code page of the table, so their text reads right only where
  // the system code page is Big5 (950).
  if (readable) {
    CCodePageString nameValue(name.c_str(), codePage);
    EXPECT_STREQ(nameValue.GetWide(), c.name);
    EXPECT_STREQ(nameValue.GetEncoded(), c.nameBytes);
    EXPECT_STREQ(CCodePageString(text, codePage).GetWide(), c.text);
    EXPECT_STREQ(CCodePageString(c.text, codePage).GetEncoded(), c.textBytes);
    if (GetACP() == c.ansiCodePage) {
      // The system code page is the document's: the ANSI form is the same bytes.
      EXPECT_STREQ(nameValue.GetAnsi(), c.nameBytes);
    }
  }

  // config/files: two elements and a comment between them.
  KyXmlHandle files = Child(config, "files");
  ASSERT_NE(files, nullptr);
  uint32_t count = 0;
  ASSERT_EQ(KyXmlGetChildren(files, nullptr, &count), KY_OK);
  EXPECT_EQ(count, 2u);
  KyXmlHandle entries[2] = {};
  ASSERT_EQ(KyXmlGetChildren(files, entries, &count), KY_OK);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Attribute(entries[0], "src"), std::string("\\PackageFiles\\") + c.productBytes + ".dll");
  EXPECT_EQ(Attribute(entries[1], "dest"), "$(System32_x86)\\b.dll");
}

TEST_F(KyXmlTest, FixtureDocumentsFromFileAndMemory) {
  for (const FixtureCase& c : kFixtures) {
    const std::string path = DataPath(c.file);
    {
      Document doc;
      ASSERT_EQ(KyXmlLoadFromFile(path.c_str(), &doc.handle), KY_OK) << path;
      CheckFixture(c, doc.handle, "from file");
    }
    {
      // The file's bytes without a terminator: parsed from a private copy.
      std::vector<char> bytes = ReadBytes(path);
      ASSERT_FALSE(bytes.empty()) << path;
      const std::vector<char> original = bytes;
      Document doc;
      ASSERT_EQ(KyXmlLoadFromMemory(bytes.data(), bytes.size(), &doc.handle), KY_OK) << path;
      CheckFixture(c, doc.handle, "from memory");
      EXPECT_EQ(bytes, original);
    }
    {
      // With the terminator counted in the length: parsed in place.
      std::vector<char> bytes = ReadBytes(path);
      bytes.push_back('\0');
      Document doc;
      ASSERT_EQ(KyXmlLoadFromMemory(bytes.data(), bytes.size(), &doc.handle), KY_OK) << path;
      CheckFixture(c, doc.handle, "from terminated memory");
    }
  }
  EXPECT_EQ(TakeErrors(), Texts{});
}

// A path with characters of the system code page outside ASCII.
TEST_F(KyXmlTest, LoadsFromANonAsciiPath) {
  wchar_t temp[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, temp);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  // The first name the system code page can write exactly.
  const wchar_t* candidates[] = {L"配置文件", L"設定檔案", L"Configuración é"};
  std::wstring dir;
  std::string ansiDir;
  for (const wchar_t* candidate : candidates) {
    std::wstring wide = std::wstring(temp) + L"kyxml " + candidate;
    BOOL lossy = FALSE;
    char ansi[MAX_PATH * 2] = {};
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, ansi, sizeof(ansi),
                                      nullptr, &lossy);
    if (written > 0 && !lossy) {
      dir = wide;
      ansiDir = ansi;
      break;
    }
  }
  ASSERT_FALSE(dir.empty()) << "no candidate name in code page " << GetACP();
  // The name really goes through the code page (bytes beyond ASCII).
  bool nonAscii = false;
  for (char ch : ansiDir) nonAscii = nonAscii || static_cast<unsigned char>(ch) >= 0x80;
  ASSERT_TRUE(nonAscii);
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  const std::wstring file = dir + L"\\InstallConfig.xml";
  const std::string source = DataPath("config_gb2312.xml");
  std::wstring wideSource(source.begin(), source.end());  // ASCII
  ASSERT_TRUE(CopyFileW(wideSource.c_str(), file.c_str(), FALSE)) << GetLastError();

  Document doc;
  const std::string ansiFile = ansiDir + "\\InstallConfig.xml";
  EXPECT_EQ(KyXmlLoadFromFile(ansiFile.c_str(), &doc.handle), KY_OK) << ansiFile;
  if (doc.handle) CheckFixture(kFixtures[1], doc.handle, "from a non-ASCII path");

  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
  EXPECT_EQ(TakeErrors(), Texts{});
}

TEST_F(KyXmlTest, LoadFailuresAreLoggedWithTheFileAndTheParserError) {
  const KyXmlHandle stale = reinterpret_cast<KyXmlHandle>(0x1234);

  const std::string malformed = DataPath("malformed.xml");
  KyXmlHandle doc = stale;
  EXPECT_EQ(KyXmlLoadFromFile(malformed.c_str(), &doc), KY_E_XML_PARSE);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(TakeErrors(), Texts{"KyXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in " +
                                malformed + ": Error reading end tag."});

  const std::string missing = DataPath("no such file.xml");
  doc = stale;
  EXPECT_EQ(KyXmlLoadFromFile(missing.c_str(), &doc), KY_E_XML_PARSE);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(TakeErrors(), Texts{"KyXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in " +
                                missing + ": Failed to open file"});

  // The same bytes from memory: same status.
  std::vector<char> bytes = ReadBytes(malformed);
  doc = stale;
  EXPECT_EQ(KyXmlLoadFromMemory(bytes.data(), bytes.size(), &doc), KY_E_XML_PARSE);
  EXPECT_EQ(doc, nullptr);
  doc = stale;
  EXPECT_EQ(KyXmlLoadFromMemory("   ", 3, &doc), KY_E_XML_PARSE);  // nothing but blanks
  EXPECT_EQ(doc, nullptr);
  // A zero-length buffer holds no document; its bytes are never read.
  const char notTerminated[1] = {'<'};
  doc = stale;
  EXPECT_EQ(KyXmlLoadFromMemory(notTerminated, 0, &doc), KY_E_XML_PARSE);
  EXPECT_EQ(doc, nullptr);
  TakeErrors();

  doc = stale;
  EXPECT_EQ(KyXmlLoadFromFile(nullptr, &doc), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(KyXmlLoadFromFile(malformed.c_str(), nullptr), KY_E_INVALID_PARAMETER);
  doc = stale;
  EXPECT_EQ(KyXmlLoadFromMemory(nullptr, 4, &doc), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(TakeErrors(), (Texts{"KyXmlLoadFromFile()->Invalid parameter!", "KyXmlLoadFromFile()->Invalid parameter!",
                                 "KyXmlLoadFromMemory()->Invalid parameter!"}));
}

TEST_F(KyXmlTest, UnterminatedBufferIsParsedFromAPrivateCopy) {
  // Eight bytes with no terminator; only the first four are the document.
  // Parsing past them would find a second element.
  struct {
    char text[8];
    char end;
  } buffer = {{'<', 'a', '/', '>', '<', 'b', '/', '>'}, '\0'};
  const auto original = buffer;

  Document doc;
  ASSERT_EQ(KyXmlLoadFromMemory(buffer.text, 4, &doc.handle), KY_OK);
  uint32_t count = 0;
  ASSERT_EQ(KyXmlGetChildren(doc.handle, nullptr, &count), KY_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_NE(Child(doc.handle, "a"), nullptr);
  EXPECT_EQ(Child(doc.handle, "b"), nullptr);
  EXPECT_EQ(std::memcmp(&buffer, &original, sizeof(buffer)), 0);
  EXPECT_EQ(TakeErrors(), Texts{});
}

TEST_F(KyXmlTest, DeclaredEncoding) {
  struct Case {
    const char* text;
    uint32_t status;
    int32_t encoding;
    uint32_t codePage;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\" encoding=\"GB2312\"?><r><c/></r>", KY_OK, 3, 936},
      {"<?xml version=\"1.0\" encoding=\"Gb18030\"?><r><c/></r>", KY_OK, 2, 54936},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><c/></r>", KY_OK, 0, 65001},
      {"<?xml version=\"1.0\" encoding=\"GBK\"?><r><c/></r>", KY_OK, 1, 936},
      {"<?xml version=\"1.0\" encoding=\"Big5\"?><r><c/></r>", KY_OK, -1, 0},
      {"<?xml version=\"1.0\" encoding=\"utf8\"?><r><c/></r>", KY_OK, -1, 0},
      {"<?xml version=\"1.0\" encoding=\"\"?><r><c/></r>", KY_OK, -1, 0},
      {"<?xml version=\"1.0\"?><r><c/></r>", KY_OK, -1, 0},
      // The declaration must be the first child.
      {"<!-- first --><?xml version=\"1.0\" encoding=\"gb2312\"?><r><c/></r>", KY_E_DATA_MISSING, 99, 0},
      {"<r><c/></r>", KY_E_DATA_MISSING, 99, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Document doc;
    ASSERT_EQ(KyXmlLoadFromMemory(c.text, std::strlen(c.text), &doc.handle), KY_OK);
    KyXmlHandle r = Child(doc.handle, "r");
    ASSERT_NE(r, nullptr);
    KyXmlHandle inner = Child(r, "c");
    ASSERT_NE(inner, nullptr);
    for (KyXmlHandle node : {doc.handle, inner}) {
      int32_t encoding = 99;
      EXPECT_EQ(KyXmlGetEncoding(node, &encoding), c.status);
      EXPECT_EQ(encoding, c.encoding);
      uint32_t codePage = 99;
      EXPECT_EQ(KyXmlGetDocumentCodePage(node, &codePage), c.status == KY_OK ? KY_OK : KY_E_ENCODING_UNKNOWN);
      EXPECT_EQ(codePage, c.codePage);
    }
    Texts expected;
    if (c.status != KY_OK) {
      expected.assign(4, "KyXmlGetEncoding()->The xml document has no declaration!");
    }
    EXPECT_EQ(TakeErrors(), expected);
  }

  int32_t encoding = 99;
  EXPECT_EQ(KyXmlGetEncoding(nullptr, &encoding), KY_E_INVALID_PARAMETER);
  Document doc;
  ASSERT_EQ(KyXmlLoadFromMemory("<r/>", 4, &doc.handle), KY_OK);
  EXPECT_EQ(KyXmlGetEncoding(doc.handle, nullptr), KY_E_INVALID_PARAMETER);
  uint32_t codePage = 99;
  EXPECT_EQ(KyXmlGetDocumentCodePage(nullptr, &codePage), KY_E_ENCODING_UNKNOWN);
  EXPECT_EQ(codePage, 0u);
  EXPECT_EQ(TakeErrors(), (Texts{"KyXmlGetEncoding()->Invalid parameter!", "KyXmlGetEncoding()->Invalid parameter!",
                                 "KyXmlGetEncoding()->Invalid parameter!"}));
}

const char kSmallDocument[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<config>\n"
    "  <files><file n=\"1\"/><!-- note --><file n=\"2\">text</file></files>\n"
    "  <empty/>\n"
    "  <nested><inner/>after</nested>\n"
    "</config>\n";

TEST_F(KyXmlTest, ChildrenTwoCallProtocol) {
  Document doc;
  ASSERT_EQ(KyXmlLoadFromMemory(kSmallDocument, sizeof(kSmallDocument), &doc.handle), KY_OK);
  KyXmlHandle files = Child(Child(doc.handle, "config"), "files");
  ASSERT_NE(files, nullptr);

  uint32_t count = 0;
  ASSERT_EQ(KyXmlGetChildren(files, nullptr, &count), KY_OK);
  EXPECT_EQ(count, 2u);  // the comment is not counted

  KyXmlHandle sentinel = reinterpret_cast<KyXmlHandle>(0x5A5A);
  KyXmlHandle small[2] = {sentinel, sentinel};
  count = 1;
  EXPECT_EQ(KyXmlGetChildren(files, small, &count), KY_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(small[0], sentinel);
  EXPECT_EQ(small[1], sentinel);

  KyXmlHandle large[3] = {sentinel, sentinel, sentinel};
  count = 3;
  ASSERT_EQ(KyXmlGetChildren(files, large, &count), KY_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Attribute(large[0], "n"), "1");
  EXPECT_EQ(Attribute(large[1], "n"), "2");
  EXPECT_EQ(large[2], sentinel);

  // The document node's element children: the root only.
  ASSERT_EQ(KyXmlGetChildren(doc.handle, nullptr, &count), KY_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(TakeErrors(), Texts{});

  EXPECT_EQ(KyXmlGetChildren(nullptr, nullptr, &count), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlGetChildren(files, large, nullptr), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(TakeErrors(), (Texts{"KyXmlGetChildren()->Invalid parameter!", "KyXmlGetChildren()->Invalid parameter!"}));
}

TEST_F(KyXmlTest, NavigationTextsAndAttributes) {
  Document doc;
  ASSERT_EQ(KyXmlLoadFromMemory(kSmallDocument, sizeof(kSmallDocument) - 1, &doc.handle), KY_OK);
  KyXmlHandle config = Child(doc.handle, "config");
  ASSERT_NE(config, nullptr);

  // A missing child is not an error; the next call on it is.
  KyXmlHandle missing = reinterpret_cast<KyXmlHandle>(0x5A5A);
  EXPECT_EQ(KyXmlGetSingleChild(config, "global", &missing), KY_OK);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(Child(config, "Files"), nullptr);  // names compare case-sensitively
  EXPECT_EQ(TakeErrors(), Texts{});
  const char* value = "stale";
  EXPECT_EQ(KyXmlGetAttribute(missing, "name", &value), KY_E_INVALID_PARAMETER);
  const char* text = "stale";
  EXPECT_EQ(KyXmlGetClassName(missing, &text), KY_E_INVALID_PARAMETER);
  KyXmlHandle grandChild = nullptr;
  EXPECT_EQ(KyXmlGetSingleChild(missing, "x", &grandChild), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlGetSingleChild(config, "files", nullptr), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlGetAttribute(config, nullptr, &value), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlGetClassName(config, nullptr), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(TakeErrors(),
            (Texts{"KyXmlGetAttribute()->Invalid parameter!", "KyXmlGetClassName()->Invalid parameter!",
                   "KyXmlGetSingleChild()->Invalid parameter!", "KyXmlGetSingleChild()->Invalid parameter!",
                   "KyXmlGetAttribute()->Invalid parameter!", "KyXmlGetClassName()->Invalid parameter!"}));

  // A missing attribute: null value, nothing logged.
  KyXmlHandle files = Child(config, "files");
  KyXmlHandle entries[2] = {};
  uint32_t count = 2;
  ASSERT_EQ(KyXmlGetChildren(files, entries, &count), KY_OK);
  value = "stale";
  EXPECT_EQ(KyXmlGetAttribute(entries[0], "missing", &value), KY_E_NOT_FOUND);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(TakeErrors(), Texts{});

  // Element texts: the first child when it is text, else none.
  struct TextCase {
    KyXmlHandle node;
    const char* text;
  };
  const TextCase texts[] = {
      {entries[1], "text"},
      {entries[0], nullptr},               // no children
      {Child(config, "empty"), nullptr},
      {Child(config, "nested"), nullptr},  // first child is an element
  };
  for (const TextCase& c : texts) {
    ASSERT_NE(c.node, nullptr);
    text = "stale";
    EXPECT_EQ(KyXmlGetClassName(c.node, &text), KY_OK);
    if (c.text) {
      EXPECT_STREQ(text, c.text);
    } else {
      EXPECT_EQ(text, nullptr);
    }
  }

  // Children of any kind are found by their value: here a comment, which is
  // not an element.
  KyXmlHandle comment = Child(files, " note ");
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(KyXmlGetClassName(comment, &text), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlGetAttribute(comment, "n", &value), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlGetClassName(doc.handle, &text), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(TakeErrors(), (Texts{"KyXmlGetClassName()->Invalid parameter(Not an element)!",
                                 "KyXmlGetAttribute()->Invalid parameter(Not an element)!",
                                 "KyXmlGetClassName()->Invalid parameter(Not an element)!"}));
  EXPECT_EQ(TakeErrors(), Texts{});
}

TEST_F(KyXmlTest, FreeTakesOnlyDocuments) {
  KyXmlHandle doc = nullptr;
  ASSERT_EQ(KyXmlLoadFromMemory(kSmallDocument, sizeof(kSmallDocument), &doc), KY_OK);
  KyXmlHandle config = Child(doc, "config");
  KyXmlHandle files = Child(config, "files");
  ASSERT_NE(files, nullptr);

  EXPECT_EQ(KyXmlFree(config), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyXmlFree(nullptr), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(TakeErrors(), (Texts{"KyXmlFree()->Invalid parameter!", "KyXmlFree()->Invalid parameter!"}));
  // Nothing was freed: the tree is still whole.
  uint32_t count = 0;
  EXPECT_EQ(KyXmlGetChildren(files, nullptr, &count), KY_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Child(doc, "config"), config);

  EXPECT_EQ(KyXmlFree(doc), KY_OK);
  EXPECT_EQ(TakeErrors(), Texts{});
}

}  // namespace
