#include "app/CommandLine.h"

namespace corvane {

CommandLineChoice ParseCommandLine(const std::wstring& commandLine, const std::wstring& moduleFileName) {
  CommandLineChoice choice;
  choice.silent = commandLine.find(L"/SILENT") != std::wstring::npos ? 1 : 0;
  choice.quiet = commandLine.find(L"/QUIET") != std::wstring::npos ? 1 : 0;
  if (choice.quiet) choice.silent = 1;
  if (commandLine.find(L"/UNINSTALL") != std::wstring::npos) {
    choice.mode = kModeUninstall;
    return choice;
  }
  // Paths live in buffers of 260 characters.
  std::wstring path = moduleFileName.substr(0, 259);
  size_t slash = path.rfind(L'\\');
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  for (wchar_t& c : name) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  choice.mode = name.find(L"uninstall.exe") != std::wstring::npos ? kModeLaunchUninstallCopy : kModeInstall;
  return choice;
}

}  // namespace corvane
