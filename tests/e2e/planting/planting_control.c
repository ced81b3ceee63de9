/* The positive control of the DLL-planting scenario: a program that imports
 * crypt32.dll statically, as the installer did before it delay-loaded it
 * from the system directory. Started with a planted crypt32.dll beside it,
 * it must leave the planted DLL's marker (else the scenario could not show
 * a planted DLL being taken). crypt32 rather than version: Wine's own
 * user32 imports version.dll, so under Wine every program would take a
 * planted version.dll once it is set to native-first. */
#include <windows.h>
#include <wincrypt.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR line, int show) {
  CertCloseStore(NULL, 0);
  return 0;
}
