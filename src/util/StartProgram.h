// Starting a program of ours (regsvr32, the OS proxy, the command processor
// that deletes the uninstallation copy, an uninstaller) the one way the
// installer does: by its full path, so that no search for it takes place,
// with a command line that names it in quotation marks, in a folder of its
// own rather than one it would inherit from the installer, without handle
// inheritance, and hidden where the program has nothing to show.
#pragma once

#include <windows.h>

#include <string>

#include "util/ScopedProcessInformation.h"

namespace corvane {

enum class ProgramWindow {
  kDefault,  // the program shows its windows as it likes
  kHidden,   // its window is hidden (the show state of its startup information)
};

// Starts `program` (a full path) with `commandLine` in `folder` (its own
// folder; empty: the caller's current one). `creationFlags` as for
// CreateProcessW (CREATE_SUSPENDED, ...). True when it started; `process`
// then holds its handles. False with the system's last error.
bool StartProgram(const std::wstring& program, const std::wstring& commandLine, const std::wstring& folder,
                  ProgramWindow window, ScopedProcessInformation* process, DWORD creationFlags = 0);

}  // namespace corvane
