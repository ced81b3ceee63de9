// Starting the programs that act for the desktop's user (the bank's page in
// the browser, the manager tool after installation) with that user's own
// token rather than with the installer's elevated one.
#pragma once

#include <windows.h>

#include <string>

namespace corvane {

struct DesktopStart {
  bool started = false;  // the process runs, with the desktop user's token
  DWORD error = 0;       // the system's error of the start, when it was tried
  const char* why = "";  // why it was not started
};

// Starts `application` (an absolute path) with `commandLine` in `directory`,
// its window shown as `show`, and does not wait for it.
//
// The token is the one of the process that owns the desktop's shell window
// (GetShellWindow: the user's own shell, unelevated on a system with UAC),
// used only when it can be read and checked: a token of this session, of a
// user that is no service or system account, duplicated as a primary token
// and started with CreateProcessWithTokenW (looked up at run time). Without
// such a token, or when that start fails, the program is not started at
// all: never with this process's own (elevated) token, which would run the
// user's program, driven by settings the user's programs can write, as an
// administrator. `why` then names what was missing, for the caller's log.
DesktopStart StartForDesktopUser(const std::wstring& application, const std::wstring& commandLine,
                                 const std::wstring& directory, WORD show);

}  // namespace corvane
