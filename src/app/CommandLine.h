// How the installer decides what to do from its command line and file name.
#pragma once

#include <string>

namespace corvane {

enum InstallationMode : int {
  kModeInstall = 1,
  kModeLaunchUninstallCopy = 2,
  kModeUninstall = 3,
};

struct CommandLineChoice {
  int mode = kModeInstall;
  int silent = 0;
  // "/QUIET": unattended, and silent as well.
  int quiet = 0;
};

// commandLine: the whole command line as the program received it.
// moduleFileName: the program's own full path (GetModuleFileNameW).
// "/SILENT", "/QUIET" and "/UNINSTALL" are found anywhere, upper case only; a program
// whose file name (lower-cased) contains "uninstall.exe" launches the
// uninstallation copy.
CommandLineChoice ParseCommandLine(const std::wstring& commandLine, const std::wstring& moduleFileName);

}  // namespace corvane
