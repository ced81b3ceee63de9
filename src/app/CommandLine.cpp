#include "app/CommandLine.h"

namespace corvane {

void SplitLogArgument(const std::wstring& commandLine, std::wstring* logFile, std::wstring* rest) {
  if (logFile) logFile->clear();
  if (rest) *rest = commandLine;
  // The program's own name comes first: quoted up to the next quotation
  // mark, else up to the first blank.
  size_t from = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    size_t close = commandLine.find(L'"', 1);
    from = close == std::wstring::npos ? commandLine.size() : close + 1;
  } else {
    from = commandLine.find_first_of(L" \t");
    if (from == std::wstring::npos) from = commandLine.size();
  }
  const size_t at = commandLine.find(L"/LOG=", from);
  if (at == std::wstring::npos) return;
  size_t begin = at, valueBegin = at + 5, valueEnd = 0, end = 0;
  if (at > from && commandLine[at - 1] == L'"') {
    // "/LOG=C:\my logs\setup.log": the whole argument quoted.
    begin = at - 1;
    valueEnd = commandLine.find(L'"', valueBegin);
    if (valueEnd == std::wstring::npos) valueEnd = commandLine.size();
    end = valueEnd < commandLine.size() ? valueEnd + 1 : valueEnd;
  } else if (valueBegin < commandLine.size() && commandLine[valueBegin] == L'"') {
    // /LOG="C:\my logs\setup.log"
    ++valueBegin;
    valueEnd = commandLine.find(L'"', valueBegin);
    if (valueEnd == std::wstring::npos) valueEnd = commandLine.size();
    end = valueEnd < commandLine.size() ? valueEnd + 1 : valueEnd;
  } else {
    valueEnd = commandLine.find_first_of(L" \t", valueBegin);
    if (valueEnd == std::wstring::npos) valueEnd = commandLine.size();
    end = valueEnd;
  }
  if (logFile) *logFile = commandLine.substr(valueBegin, valueEnd - valueBegin);
  if (rest) *rest = commandLine.substr(0, begin) + commandLine.substr(end);
}

std::wstring LogArgument(const std::wstring& logFile) { return L"\"/LOG=" + logFile + L"\""; }

CommandLineChoice ParseCommandLine(const std::wstring& fullCommandLine, const std::wstring& moduleFileName) {
  CommandLineChoice choice;
  std::wstring commandLine;
  SplitLogArgument(fullCommandLine, &choice.logFile, &commandLine);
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
