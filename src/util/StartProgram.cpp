#include "util/StartProgram.h"

#include <vector>

namespace corvane {

bool StartProgram(const std::wstring& program, const std::wstring& commandLine, const std::wstring& folder,
                  ProgramWindow window, ScopedProcessInformation* process, DWORD creationFlags) {
  if (!process) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // CreateProcessW may write into the command line.
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (window == ProgramWindow::kHidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  return ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, creationFlags, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, process->Receive()) != FALSE;
}

}  // namespace corvane
