/* A COM server that cannot register: DllRegisterServer and
   DllUnregisterServer fail. With CORVANE_FIXTURE_REGISTER_DELAY_MS set in the
   environment (regsvr32 inherits it) registration first waits that long, so a
   test can see regsvr32 miss its deadline. */
#include <windows.h>
#include <olectl.h>
#include <stdlib.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer(void) {
  char delay[16] = {0};
  if (GetEnvironmentVariableA("CORVANE_FIXTURE_REGISTER_DELAY_MS", delay, sizeof delay) > 0) Sleep(atoi(delay));
  return SELFREG_E_CLASS;
}

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) { return SELFREG_E_CLASS; }
