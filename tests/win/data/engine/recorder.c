/* Records how it was started and ends at once: its current folder and its
   command line, one line each in UTF-8, into a file named like itself with
   ".txt" appended ("C:\x\iexplore.exe" writes "C:\x\iexplore.exe.txt"). Tests
   put copies of it where the installer starts programs. */
#include <windows.h>

static void WriteLine(HANDLE file, const wchar_t* text) {
  char bytes[4 * MAX_PATH * 4];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes - 2, NULL, NULL);
  DWORD written = 0;
  if (n > 0) WriteFile(file, bytes, (DWORD)(n - 1), &written, NULL);
  WriteFile(file, "\n", 1, &written, NULL);
}

int wmain(void) {
  wchar_t self[MAX_PATH + 8], directory[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  lstrcatW(self, L".txt");
  if (!GetCurrentDirectoryW(MAX_PATH, directory)) directory[0] = 0;
  HANDLE file = CreateFileW(self, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 2;
  WriteLine(file, directory);
  WriteLine(file, GetCommandLineW());
  CloseHandle(file);
  return 0;
}
