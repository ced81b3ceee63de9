// Command-line arguments of a Windows tool as UTF-8 strings (the tools keep
// text in UTF-8 and turn paths into std::filesystem paths with u8path).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::tools {

inline std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, s.data(), n, nullptr, nullptr);
    args.push_back(s);
  }
  return args;
}

}  // namespace corvane::tools
