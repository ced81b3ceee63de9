#include <windows.h>

#include "app/CorvaneApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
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
