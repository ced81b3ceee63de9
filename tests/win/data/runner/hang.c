// What a hung test looks like to the runner: a program that never ends and
// has started a second copy of itself that never ends either.
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  (void)argv;
  if (argc < 2) {
    wchar_t self[MAX_PATH];
    wchar_t line[MAX_PATH + 16];
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION process;
    GetModuleFileNameW(NULL, self, MAX_PATH);
    swprintf(line, MAX_PATH + 16, L"\"%ls\" child", self);
    if (!CreateProcessW(self, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return 2;
  }
  printf("hang: %s waits for ever\n", argc < 2 ? "parent" : "child");
  fflush(stdout);
  Sleep(INFINITE);
  return 0;
}
