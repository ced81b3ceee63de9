// How the installer decides what to do from its command line and file name.
#pragma once

#include <string>

#include "base/InstallMode.h"

namespace corvane {

struct CommandLineChoice {
  int mode = kModeInstall;
  int silent = 0;
  // "/QUIET": unattended, and silent as well.
  int quiet = 0;
  // "/LOG=<file>": the file the run's log records are written to; empty
  // without the switch.
  std::wstring logFile;
};

// commandLine: the whole command line as the program received it.
// moduleFileName: the program's own full path (GetModuleFileNameW).
// "/SILENT", "/QUIET" and "/UNINSTALL" are found anywhere, upper case only; a program
// whose file name (lower-cased) contains "uninstall.exe" launches the
// uninstallation copy. "/LOG=" (upper case) after the program's own name
// takes the rest of its argument as the log file: up to the next blank, or
// in quotation marks (/LOG="C:\my logs\setup.log", or the whole argument
// quoted); the other switches are not looked for inside it.
CommandLineChoice ParseCommandLine(const std::wstring& commandLine, const std::wstring& moduleFileName);

// The "/LOG=" argument of a command line: its file in `logFile` (empty
// without one) and the command line without that argument in `rest`.
void SplitLogArgument(const std::wstring& commandLine, std::wstring* logFile, std::wstring* rest);

// The argument that hands `logFile` on to another run of the program, quoted
// whole ("/LOG=C:\my logs\setup.log" with its quotation marks).
std::wstring LogArgument(const std::wstring& logFile);

}  // namespace corvane
