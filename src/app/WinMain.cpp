#include <windows.h>

#include "app/CommandLine.h"
#include "app/CorvaneApp.h"
#include "util/OwnImage.h"
#include "util/SystemLibrary.h"

namespace {

// An unattended run (/QUIET) makes no window.
corvane::WindowUse WindowUseOfThisRun() {
  const wchar_t* commandLine = ::GetCommandLineW();
  return corvane::ParseCommandLine(commandLine ? commandLine : L"", L"").quiet ? corvane::WindowUse::kNone
                                                                                : corvane::WindowUse::kWindows;
}

// Before any other static constructor of the program (101 is the earliest
// priority a program may use), so that nothing they load is looked up in the
// program's folder.
__attribute__((constructor(101))) void RestrictDllSearchBeforeConstructors() {
  corvane::RestrictDllSearchToSystem(WindowUseOfThisRun());
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // The first act: this program runs elevated from folders other programs
  // can write to. (Done already by the constructor above; a second call does
  // nothing.)
  corvane::RestrictDllSearchToSystem(WindowUseOfThisRun());
  // Then the program's own file is held, before anything else (the support
  // library, the log) runs: from here on nobody can write, rename or delete
  // it (util/OwnImage.h). Start-up says so when it could not be held.
  corvane::HoldOwnImageFile();
  int code = 0;
  {
    CCorvaneApp app;
    app.InitInstance();
    code = app.ExitInstance();
  }
  // The uninstallation copy's self-deletion starts only now that the
  // application object and the support library are gone.
  CCorvaneApp::LetSelfDeleteRun();
  return code;
}
