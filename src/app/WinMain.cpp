#include <windows.h>

#include "app/CorvaneApp.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  CCorvaneApp app;
  app.InitInstance();
  return app.ExitInstance();
}
