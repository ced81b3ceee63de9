#include "util/LogText.h"

#include <windows.h>

namespace corvane {

std::string ToLogText(const wchar_t* text) {
  if (!text || !*text) return std::string();
  int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  if (::WideCharToMultiByte(CP_ACP, 0, text, -1, &out[0], n, nullptr, nullptr) != n) return std::string();
  out.resize(static_cast<size_t>(n) - 1);  // without the terminator
  return out;
}

}  // namespace corvane
