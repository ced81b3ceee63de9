#include "support/KyXml.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <tinyxml.h>

#include "base/Log.h"
#include "base/Status.h"

namespace corvane {
namespace {

constexpr const char* kSource = "..\\..\\source\\KyXml";

// Handles are TinyXML nodes seen through an opaque type.
TiXmlNode* ToNode(KyXmlHandle handle) { return reinterpret_cast<TiXmlNode*>(handle); }
KyXmlHandle ToHandle(TiXmlNode* node) { return reinterpret_cast<KyXmlHandle>(node); }

struct FileCloser {
  void operator()(FILE* file) const {
    if (file) std::fclose(file);
  }
};
using ScopedFile = std::unique_ptr<FILE, FileCloser>;

// Opens a file named by a byte string in the system ANSI code page, through
// its UTF-16 form so that every name the code page can express works.
ScopedFile OpenForReading(const char* path) {
  int length = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return ScopedFile();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  if (::MultiByteToWideChar(CP_ACP, 0, path, -1, &wide[0], length) <= 0) return ScopedFile();
  return ScopedFile(::_wfopen(wide.c_str(), L"rb"));
}

// ASCII comparison without regard to case (encoding names are ASCII; the
// C library's version would depend on the current locale).
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (ca != cb) return false;
  }
  return *a == *b;
}

}  // namespace

namespace {

// Parses an open file (null: "Failed to open file") into a document whose
// value is `name`, as TinyXML's own LoadFile keeps the file name.
uint32_t LoadOpenFile(const char* name, FILE* file, KyXmlHandle* document) {
  try {
    auto doc = std::make_unique<TiXmlDocument>(name);
    // TinyXML's encoding detection: a UTF-8 byte-order mark, or a declaration
    // naming UTF-8 (or no encoding at all), selects UTF-8; any other declared
    // encoding is read as legacy bytes that pass through unchanged (GB2312,
    // GBK, GB18030, Big5).
    // A null FILE* makes TinyXML record "Failed to open file".
    if (!doc->LoadFile(file, TIXML_ENCODING_UNKNOWN)) {
      WriteLog(kLogError, kSource, __LINE__,
               "KyXmlLoadFromFile()->Failed to call TiXmlDocument::LoadFile, Error in %s: %s", doc->Value(),
               doc->ErrorDesc());
      return KY_E_XML_PARSE;
    }
    *document = ToHandle(doc.release());
    return KY_OK;
  } catch (const std::bad_alloc&) {
    return KY_E_NO_MEMORY;
  }
}

}  // namespace

uint32_t KyXmlLoadFromFile(const char* path, KyXmlHandle* document) {
  if (document) *document = nullptr;
  if (!path || !document) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlLoadFromFile()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  ScopedFile file = OpenForReading(path);
  return LoadOpenFile(path, file.get(), document);
}

uint32_t KyXmlLoadFromFileW(const wchar_t* path, KyXmlHandle* document) {
  if (document) *document = nullptr;
  if (!path || !document) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlLoadFromFile()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  // The name the document keeps (and errors show) is the ANSI form.
  std::string name;
  int length = ::WideCharToMultiByte(CP_ACP, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (length > 1) {
    name.resize(static_cast<size_t>(length));
    ::WideCharToMultiByte(CP_ACP, 0, path, -1, &name[0], length, nullptr, nullptr);
    name.resize(static_cast<size_t>(length - 1));
  }
  ScopedFile file(::_wfopen(path, L"rb"));
  return LoadOpenFile(name.c_str(), file.get(), document);
}

uint32_t KyXmlLoadFromMemory(const void* text, size_t length, KyXmlHandle* document) {
  if (document) *document = nullptr;
  if (!text || !document) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlLoadFromMemory()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  const char* bytes = static_cast<const char*>(text);
  // The parser reads up to a NUL. A buffer whose last byte is not one is
  // parsed from a terminated private copy, so nothing past `length` is read
  // and the caller's bytes are never touched. A zero-length buffer holds no
  // text at all: it is parsed as the empty document (and fails as one).
  std::unique_ptr<char[]> copy;
  const char* parsed = "";
  if (length != 0) {
    if (bytes[length - 1] != '\0') {
      if (length == static_cast<size_t>(-1)) return KY_E_NO_MEMORY;
      copy.reset(new (std::nothrow) char[length + 1]);
      if (!copy) return KY_E_NO_MEMORY;
      std::memcpy(copy.get(), bytes, length);
      copy[length] = '\0';
      parsed = copy.get();
    } else {
      parsed = bytes;
    }
  }
  try {
    auto doc = std::make_unique<TiXmlDocument>();
    doc->Parse(parsed, nullptr, TIXML_ENCODING_UNKNOWN);
    if (doc->Error()) return KY_E_XML_PARSE;
    *document = ToHandle(doc.release());
    return KY_OK;
  } catch (const std::bad_alloc&) {
    return KY_E_NO_MEMORY;
  }
}

uint32_t KyXmlFree(KyXmlHandle document) {
  TiXmlDocument* doc = document ? ToNode(document)->ToDocument() : nullptr;
  if (!doc) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlFree()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  delete doc;
  return KY_OK;
}

uint32_t KyXmlGetEncoding(KyXmlHandle node, int32_t* encoding) {
  const TiXmlDocument* doc = node ? ToNode(node)->GetDocument() : nullptr;
  if (!doc || !encoding) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetEncoding()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  const TiXmlNode* first = doc->FirstChild();
  if (!first) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetEncoding()->The xml document has no children!");
    return KY_E_DATA_MISSING;
  }
  const TiXmlDeclaration* declaration = first->ToDeclaration();
  if (!declaration) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetEncoding()->The xml document has no declaration!");
    return KY_E_DATA_MISSING;
  }
  const char* name = declaration->Encoding();
  if (EqualsIgnoringCase(name, "utf-8")) {
    *encoding = KYXML_ENCODING_UTF8;
  } else if (EqualsIgnoringCase(name, "gbk")) {
    *encoding = KYXML_ENCODING_GBK;
  } else if (EqualsIgnoringCase(name, "gb2312")) {
    *encoding = KYXML_ENCODING_GB2312;
  } else if (EqualsIgnoringCase(name, "gb18030")) {
    *encoding = KYXML_ENCODING_GB18030;
  } else {
    *encoding = KYXML_ENCODING_OTHER;
  }
  return KY_OK;
}

uint32_t KyXmlGetChildren(KyXmlHandle node, KyXmlHandle* children, uint32_t* count) {
  if (!node || !count) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetChildren()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  TiXmlNode* parent = ToNode(node);
  uint32_t elements = 0;
  for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) ++elements;
  if (!children) {
    *count = elements;
    return KY_OK;
  }
  if (*count < elements) return KY_E_BUFFER_TOO_SMALL;
  uint32_t written = 0;
  for (TiXmlElement* e = parent->FirstChildElement(); e; e = e->NextSiblingElement()) {
    children[written++] = ToHandle(e);
  }
  *count = written;
  return KY_OK;
}

uint32_t KyXmlGetSingleChild(KyXmlHandle node, const char* name, KyXmlHandle* child) {
  if (!node || !name || !child) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetSingleChild()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  // TinyXML compares the node value byte for byte, any node kind.
  *child = ToHandle(ToNode(node)->FirstChild(name));
  return KY_OK;
}

uint32_t KyXmlGetClassName(KyXmlHandle node, const char** text) {
  if (!node || !text) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetClassName()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  const TiXmlElement* element = ToNode(node)->ToElement();
  if (!element) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetClassName()->Invalid parameter(Not an element)!");
    return KY_E_INVALID_PARAMETER;
  }
  const TiXmlNode* first = element->FirstChild();
  const TiXmlText* content = first ? first->ToText() : nullptr;
  *text = content ? content->Value() : nullptr;
  return KY_OK;
}

uint32_t KyXmlGetAttribute(KyXmlHandle node, const char* name, const char** value) {
  if (!node || !name || !value) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetAttribute()->Invalid parameter!");
    return KY_E_INVALID_PARAMETER;
  }
  const TiXmlElement* element = ToNode(node)->ToElement();
  if (!element) {
    WriteLog(kLogError, kSource, __LINE__, "KyXmlGetAttribute()->Invalid parameter(Not an element)!");
    return KY_E_INVALID_PARAMETER;
  }
  *value = element->Attribute(name);
  return *value ? KY_OK : KY_E_NOT_FOUND;
}

uint32_t KyXmlGetDocumentCodePage(KyXmlHandle node, uint32_t* codePage) {
  if (!codePage) return KY_E_INVALID_PARAMETER;
  *codePage = 0;
  int32_t encoding = KYXML_ENCODING_OTHER;
  if (KyXmlGetEncoding(node, &encoding) != KY_OK) return KY_E_ENCODING_UNKNOWN;
  switch (encoding) {
    case KYXML_ENCODING_UTF8:
      *codePage = CP_UTF8;
      break;
    case KYXML_ENCODING_GBK:
    case KYXML_ENCODING_GB2312:
      *codePage = 936;
      break;
    case KYXML_ENCODING_GB18030:
      *codePage = 54936;
      break;
    default:
      *codePage = 0;  // the system ANSI code page
      break;
  }
  return KY_OK;
}

}  // namespace corvane
