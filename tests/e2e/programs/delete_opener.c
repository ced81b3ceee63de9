/* Keeps a file open with delete access, as a program that is about to
 * rename or delete it (an updater, a cleaner) does, while others may still
 * read, write and start it:
 *
 *   delete_opener PATH READY-FILE [SECONDS]
 *
 * Opens PATH for deletion, shared with readers, writers and deleters,
 * creates READY-FILE and waits SECONDS (600 unless given) or until it is
 * ended. Exit codes: 0 after the wait, 1 PATH cannot be opened, 2 usage or
 * READY-FILE cannot be created. */
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HANDLE file = CreateFileW(argv[1], DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (ready == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(ready);
  DWORD seconds = argc > 3 ? wcstoul(argv[3], NULL, 10) : 600;
  Sleep(seconds * 1000);
  CloseHandle(file);
  return 0;
}
