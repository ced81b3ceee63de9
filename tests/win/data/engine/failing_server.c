/* A COM server that cannot register: DllRegisterServer and
   DllUnregisterServer fail. With CORVANE_FIXTURE_REGISTER_DELAY_MS set in the
   environment (regsvr32 inherits it) registration first waits that long, so a
   test can see regsvr32 miss its deadline; with CORVANE_FIXTURE_FOLDER_FILE
   set, it first writes the current folder of the process that loaded it
   (regsvr32's) into that file. */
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
  wchar_t record[MAX_PATH], folder[MAX_PATH];
  if (GetEnvironmentVariableW(L"CORVANE_FIXTURE_FOLDER_FILE", record, MAX_PATH) > 0 &&
      GetCurrentDirectoryW(MAX_PATH, folder) > 0) {
    HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written = 0;
    if (file != INVALID_HANDLE_VALUE) {
      WriteFile(file, folder, (DWORD)(lstrlenW(folder) * sizeof(wchar_t)), &written, NULL);
      CloseHandle(file);
    }
  }
  char delay[16] = {0};
  if (GetEnvironmentVariableA("CORVANE_FIXTURE_REGISTER_DELAY_MS", delay, sizeof delay) > 0) Sleep(atoi(delay));
  return SELFREG_E_CLASS;
}

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer(void) { return SELFREG_E_CLASS; }
