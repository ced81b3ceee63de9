#include <errno.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "codepage.h"

namespace corvane::pack {
namespace {

std::string IconvName(unsigned code_page) {
  if (code_page == 65001) return "UTF-8";
  return "CP" + std::to_string(code_page);
}

bool Convert(const std::string& in, const std::string& from, const std::string& to, std::string& out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = buffer.data();
  size_t dst_left = buffer.size();
  size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
  bool ok = rc != static_cast<size_t>(-1) && src_left == 0;
  // A non-reversible conversion counts as a failure: the name would change.
  if (ok && rc != 0) ok = false;
  if (ok) ok = iconv(cd, nullptr, nullptr, &dst, &dst_left) != static_cast<size_t>(-1);
  iconv_close(cd);
  if (!ok) return false;
  out.assign(buffer.data(), buffer.size() - dst_left);
  return true;
}

}  // namespace

bool Utf8ToCodePage(const std::string& utf8, unsigned code_page, std::string& out) {
  return Convert(utf8, "UTF-8", IconvName(code_page), out);
}

bool CodePageToUtf8(const std::string& bytes, unsigned code_page, std::string& out) {
  return Convert(bytes, IconvName(code_page), "UTF-8", out);
}

bool CodePageAvailable(unsigned code_page) {
  iconv_t cd = iconv_open(IconvName(code_page).c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

}  // namespace corvane::pack
