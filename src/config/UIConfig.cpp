#include "config/UIConfig.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Singleton.h"
#include "base/Status.h"
#include "support/CodePageString.h"
#include "support/SignedContainer.h"

namespace corvane {
namespace {

constexpr const char* kSource = ".\\UIConfig";

// Property values are looked up into buffers of this many characters.
constexpr uint32_t kPropertyCapacity = 128;
// Property values may refer to further properties. A reference that, directly
// or through others, leads back to itself would be replaced for ever; no real
// text needs anywhere near this many replacements.
constexpr int kMaxSubstitutions = 1024;

// Replaces every backslash-n with CR LF, in place (the length stays).
void ConvertEscapes(wchar_t* text) {
  for (wchar_t* p = std::wcsstr(text, L"\\n"); p; p = std::wcsstr(p + 2, L"\\n")) {
    p[0] = L'\r';
    p[1] = L'\n';
  }
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// Reads and checks a string-table container and parses its document; null
// on any failure (also when the document's encoding cannot be read).
KyXmlHandle ReadTable(const wchar_t* path) {
  try {
    // The content is never longer than the file, so a buffer of the file's
    // size takes it with one check of the signature. A file that grew in
    // between reports the length it needs, and is read once more.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &attributes) || attributes.nFileSizeHigh != 0 ||
        attributes.nFileSizeLow == UINT32_MAX) {
      return nullptr;
    }
    uint32_t capacity = attributes.nFileSizeLow;
    std::vector<char> content(static_cast<size_t>(capacity) + 1, '\0');
    uint32_t size = capacity;
    if (!ReadSignedContainerW(path, content.data(), &size)) {
      if (size <= capacity || size == UINT32_MAX) return nullptr;  // not a question of room
      capacity = size;
      content.assign(static_cast<size_t>(capacity) + 1, '\0');
      if (!ReadSignedContainerW(path, content.data(), &size) || size > capacity) return nullptr;
    }
    content[size] = '\0';
    KyXmlHandle document = nullptr;
    if (KyXmlLoadFromMemory(content.data(), static_cast<size_t>(size) + 1, &document) != KY_OK) return nullptr;
    uint32_t codePage = 0;
    if (KyXmlGetDocumentCodePage(document, &codePage) != KY_OK) {
      KyXmlFree(document);
      return nullptr;
    }
    return document;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

CUIConfig* CUIConfig::GetInstance() { return Singleton<CUIConfig>::Get(); }

CUIConfig::CUIConfig() = default;

CUIConfig::~CUIConfig() {
  if (document_) KyXmlFree(document_);
}

bool CUIConfig::Load(const wchar_t* path) {
  CriticalSectionGuard serial(loadLock_);
  KyXmlHandle document = nullptr;
  if (path && std::wcslen(path) < MAX_PATH && ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    CCodePageString ansiPath(path, 0);
    WriteLog(kLogInfo, kSource, __LINE__, "CUIConfig::Load()->%s", ansiPath.GetAnsi());
    document = ReadTable(path);
  }

  // Swap: lookups hold the lock shared, so once it is ours nobody reads the
  // previous document any more.
  KyXmlHandle previous = nullptr;
  {
    ExclusiveLockGuard guard(lock_);
    previous = document_;
    document_ = document;
    loaded_ = document != nullptr;
    tablePath_[0] = L'\0';
    if (document) ::wcsncpy_s(tablePath_, MAX_PATH, path, _TRUNCATE);
  }
  if (previous) KyXmlFree(previous);
  return document != nullptr;
}

bool CUIConfig::SetCommonFile(const wchar_t* path) {
  ExclusiveLockGuard guard(lock_);
  commonSet_ = false;
  if (!path || std::wcslen(path) >= MAX_PATH || ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
  ::wcsncpy_s(commonPath_, MAX_PATH, path, _TRUNCATE);
  commonSet_ = true;
  return true;
}

uint32_t CUIConfig::LookupEntry(const wchar_t* section, const wchar_t* key, wchar_t* buffer, uint32_t capacity) const {
  uint32_t codePage = 0;
  if (KyXmlGetDocumentCodePage(document_, &codePage) != KY_OK) return KY_E_ENCODING_UNKNOWN;
  // Names are compared in the document's own code page.
  const CCodePageString configName(L"config", codePage);
  const CCodePageString sectionName(section, codePage);
  const CCodePageString keyName(key, codePage);
  KyXmlHandle config = nullptr;
  KyXmlHandle sectionNode = nullptr;
  KyXmlHandle entry = nullptr;
  const char* text = nullptr;
  uint32_t status = KyXmlGetSingleChild(document_, configName.GetEncoded(), &config);
  if (status == KY_OK) status = KyXmlGetSingleChild(config, sectionName.GetEncoded(), &sectionNode);
  if (status == KY_OK) status = KyXmlGetSingleChild(sectionNode, keyName.GetEncoded(), &entry);
  if (status == KY_OK) status = KyXmlGetClassName(entry, &text);
  if (status != KY_OK) return status;

  const CCodePageString value(text ? text : "", codePage);
  const wchar_t* wide = value.GetWide();
  const size_t length = std::wcslen(wide);
  if (capacity < length + 1) return KY_E_VALUE_TOO_LONG;
  std::memcpy(buffer, wide, (length + 1) * sizeof(wchar_t));
  return KY_OK;
}

uint32_t CUIConfig::SubstituteProperties(wchar_t* buffer, uint32_t capacity) const {
  for (int substitutions = 0;; ++substitutions) {
    wchar_t* open = std::wcsstr(buffer, L"$(");
    if (!open) return KY_OK;
    if (substitutions >= kMaxSubstitutions) return KY_E_SUBSTITUTION;
    wchar_t* close = std::wcschr(open + 2, L')');
    if (!close) return KY_E_SUBSTITUTION;
    const std::wstring name(open + 2, close);
    wchar_t value[kPropertyCapacity];
    if (LookupEntry(L"PropertyTable", name.c_str(), value, kPropertyCapacity) != KY_OK) return KY_E_SUBSTITUTION;
    const size_t before = static_cast<size_t>(open - buffer);
    const size_t valueLength = std::wcslen(value);
    const size_t after = std::wcslen(close + 1);
    if (before + valueLength + after + 1 > capacity) return KY_E_SUBSTITUTION;
    std::memmove(buffer + before + valueLength, close + 1, (after + 1) * sizeof(wchar_t));
    std::memcpy(buffer + before, value, valueLength * sizeof(wchar_t));
  }
}

std::wstring CUIConfig::GetText(const wchar_t* key) {
  // A buffer that grows until the text fits: a value that does not fit, or
  // whose properties give a result too long for the buffer, is looked up
  // again in one four times as large, up to 64K characters (no window shows
  // more).
  constexpr uint32_t kLargest = 1u << 16;
  for (uint32_t capacity = 1024;; capacity *= 4) {
    std::wstring text(capacity, L'\0');
    uint32_t size = capacity;
    if (GetString(key, &text[0], &size)) {
      text.resize(wcsnlen(text.c_str(), capacity));
      return text;
    }
    const DWORD error = ::GetLastError();
    if ((error != KY_E_VALUE_TOO_LONG && error != KY_E_SUBSTITUTION) || capacity >= kLargest) return std::wstring();
  }
}

bool CUIConfig::GetString(const wchar_t* key, wchar_t* buffer, uint32_t* capacity) {
  uint32_t status = KY_E_INVALID_PARAMETER;
  if (key && buffer && capacity) {
    try {
      SharedLockGuard guard(lock_);
      if (!loaded_) {
        status = KY_E_NOT_FOUND;
      } else {
        status = LookupEntry(L"UIStringTable", key, buffer, *capacity);
        if (status == KY_OK) status = SubstituteProperties(buffer, *capacity);
      }
    } catch (const std::bad_alloc&) {
      status = KY_E_NO_MEMORY;
    }
  }
  if (status == KY_OK) {
    ConvertEscapes(buffer);
    return true;
  }
  if (capacity) *capacity = 0;
  ::SetLastError(status);
  return false;
}

bool CUIConfig::GetHex(const wchar_t* key, int32_t* value, int32_t defaultValue) {
  if (!key || !value) return false;
  wchar_t text[kPropertyCapacity];
  uint32_t status = KY_OK;
  try {
    SharedLockGuard guard(lock_);
    if (!loaded_) return false;
    status = LookupEntry(L"Const", key, text, kPropertyCapacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (status != KY_OK) {  // an absent key (or any failed lookup) gives the default
    *value = defaultValue;
    return true;
  }
  // "0x" or "0X" and eight hexadecimal digits; all eight are checked.
  const size_t length = std::wcslen(text);
  if (length < 10 || text[0] != L'0' || (text[1] != L'x' && text[1] != L'X')) return false;
  for (size_t i = 2; i < 10; ++i) {
    if (HexDigit(text[i]) < 0) return false;
  }
  // Base 16 up to the first non-digit, at most 0x7FFFFFFF (as wcstol does).
  int64_t number = 0;
  for (size_t i = 2; i < length && HexDigit(text[i]) >= 0; ++i) {
    number = number * 16 + HexDigit(text[i]);
    if (number > 0x7FFFFFFF) number = 0x7FFFFFFF + int64_t{1};  // saturated; stays above the limit
  }
  *value = number > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(number);
  return true;
}

bool CUIConfig::GetCommonString(const wchar_t* section, const wchar_t* key, wchar_t* buffer, uint32_t capacity) {
  if (!section || !key || !buffer || capacity == 0) return false;
  wchar_t path[MAX_PATH] = {};
  {
    SharedLockGuard guard(lock_);
    if (!commonSet_) return false;
    std::memcpy(path, commonPath_, sizeof path);
  }
  if (::GetPrivateProfileStringW(section, key, L"", buffer, capacity, path) == 0) return false;

  // Fragments from [PropertyTable]; a missing one counts as empty. What cannot
  // be replaced (no closing parenthesis, a result too long, references that
  // never end) stays as it is.
  for (int substitutions = 0; substitutions < kMaxSubstitutions; ++substitutions) {
    wchar_t* open = std::wcsstr(buffer, L"$(");
    if (!open) break;
    wchar_t* close = std::wcschr(open + 2, L')');
    if (!close) break;
    const std::wstring name(open + 2, close);
    wchar_t value[kPropertyCapacity] = {};
    ::GetPrivateProfileStringW(L"PropertyTable", name.c_str(), L"", value, kPropertyCapacity, path);
    const size_t before = static_cast<size_t>(open - buffer);
    const size_t valueLength = std::wcslen(value);
    const size_t after = std::wcslen(close + 1);
    if (before + valueLength + after + 1 > capacity) break;
    std::memmove(buffer + before + valueLength, close + 1, (after + 1) * sizeof(wchar_t));
    std::memcpy(buffer + before, value, valueLength * sizeof(wchar_t));
  }
  ConvertEscapes(buffer);
  return true;
}

bool CUIConfig::GetCommonInt(const wchar_t* section, const wchar_t* key, int32_t* value, int32_t defaultValue) {
  if (!section || !key || !value) return false;
  wchar_t path[MAX_PATH] = {};
  {
    SharedLockGuard guard(lock_);
    if (!commonSet_) return false;
    std::memcpy(path, commonPath_, sizeof path);
  }
  const UINT number = ::GetPrivateProfileIntW(section, key, 0, path);
  *value = number != 0 ? static_cast<int32_t>(number) : defaultValue;
  return true;
}

std::wstring TableText(const wchar_t* key) {
  return CUIConfig::GetInstance()->GetText(key);
}

}  // namespace corvane
