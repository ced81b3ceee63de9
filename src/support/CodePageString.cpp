#include "support/CodePageString.h"

#include <windows.h>

namespace corvane {
namespace {

// Bytes in `codePage` to UTF-16, no flags: bytes without a mapping become the
// system's replacement character. A failed conversion gives the empty text.
std::wstring ToWide(const char* bytes, unsigned int codePage) {
  int length = ::MultiByteToWideChar(codePage, 0, bytes, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');  // with room for the terminator
  if (::MultiByteToWideChar(codePage, 0, bytes, -1, &wide[0], length) <= 0) return std::wstring();
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

// UTF-16 to bytes in `codePage`, no flags and no default character of our
// own: characters without a mapping become the code page's default one.
std::string ToBytes(const wchar_t* wide, unsigned int codePage) {
  int length = ::WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string bytes(static_cast<size_t>(length), '\0');
  if (::WideCharToMultiByte(codePage, 0, wide, -1, &bytes[0], length, nullptr, nullptr) <= 0) {
    return std::string();
  }
  bytes.resize(static_cast<size_t>(length) - 1);
  return bytes;
}

}  // namespace

CCodePageString::CCodePageString(const char* text, unsigned int codePage) {
  if (!text) return;
  encoded_ = text;
  wide_ = ToWide(text, codePage);
  ansi_ = ToBytes(wide_.c_str(), CP_ACP);
  codePage_ = codePage;
}

CCodePageString::CCodePageString(const wchar_t* text, unsigned int codePage) {
  if (!text) return;
  wide_ = text;
  ansi_ = ToBytes(text, CP_ACP);
  encoded_ = ToBytes(text, codePage);
  codePage_ = codePage;
}

CCodePageString::CCodePageString(const CCodePageString& other) { *this = other; }

CCodePageString& CCodePageString::operator=(const CCodePageString& other) {
  if (this == &other) return *this;
  if (other.ansi_.empty()) {  // also the empty holder
    Clear();
    return *this;
  }
  ansi_ = other.ansi_;
  wide_ = other.wide_;
  encoded_ = other.encoded_;
  codePage_ = other.codePage_;
  return *this;
}

void CCodePageString::Clear() {
  ansi_.clear();
  wide_.clear();
  encoded_.clear();
  codePage_ = 0;
}

}  // namespace corvane
