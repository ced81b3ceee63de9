#include <windows.h>

#include <string>

#include "codepage.h"

namespace corvane::pack {
namespace {

bool ToWide(const std::string& in, UINT cp, std::wstring& out) {
  out.clear();
  if (in.empty()) return true;
  int n = MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(n);
  return MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), out.data(), n) == n;
}

bool FromWide(const std::wstring& in, UINT cp, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  BOOL used_default = FALSE;
  // UTF-8 takes neither the best-fit flag nor the used-default pointer.
  bool utf8 = cp == CP_UTF8;
  DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL* used = utf8 ? nullptr : &used_default;
  int n = WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), nullptr, 0, nullptr, used);
  if (n <= 0 || used_default) return false;
  out.resize(n);
  n = WideCharToMultiByte(cp, flags, in.data(), static_cast<int>(in.size()), out.data(), n, nullptr, used);
  return n == static_cast<int>(out.size()) && !used_default;
}

}  // namespace

bool Utf8ToCodePage(const std::string& utf8, unsigned code_page, std::string& out) {
  std::wstring wide;
  return ToWide(utf8, CP_UTF8, wide) && FromWide(wide, code_page, out);
}

bool CodePageToUtf8(const std::string& bytes, unsigned code_page, std::string& out) {
  std::wstring wide;
  return ToWide(bytes, code_page, wide) && FromWide(wide, CP_UTF8, out);
}

bool CodePageAvailable(unsigned code_page) { return IsValidCodePage(code_page) != FALSE; }

}  // namespace corvane::pack
