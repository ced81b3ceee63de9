/* A DLL planted next to a program under the name of a DLL the program or a
 * system library loads by name (version.dll, crypt32.dll, uxtheme.dll, ...).
 * Loaded into a process, it leaves a marker file beside itself:
 *   <its own file name>-loaded-by-<program file name>.marker
 * so a test sees which planted DLL was taken, and by which program. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static void LeaveMarker(HINSTANCE self) {
  wchar_t dll[MAX_PATH], program[MAX_PATH], marker[3 * MAX_PATH];
  DWORD n = GetModuleFileNameW(self, dll, MAX_PATH);
  DWORD m = GetModuleFileNameW(NULL, program, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || m == 0 || m >= MAX_PATH) return;
  const wchar_t* programName = program;
  for (const wchar_t* p = program; *p; ++p)
    if (*p == L'\\' || *p == L'/') programName = p + 1;
  wsprintfW(marker, L"%s-loaded-by-%s.marker", dll, programName);
  HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(file, program, (DWORD)(lstrlenW(program) * sizeof(wchar_t)), &written, NULL);
    CloseHandle(file);
  }
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) LeaveMarker(self);
  return TRUE;
}
