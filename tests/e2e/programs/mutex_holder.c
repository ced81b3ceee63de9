/* Creates a named mutex with the default security, as any program of any
 * user may do with a name it knows, and keeps it:
 *
 *   mutex_holder NAME READY-FILE [SECONDS]
 *
 * Creates READY-FILE once the mutex exists and waits SECONDS (600 unless
 * given) or until it is ended. Exit codes: 0 after the wait, 1 the mutex
 * could not be created, 2 usage or READY-FILE cannot be created. */
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HANDLE mutex = CreateMutexW(NULL, FALSE, argv[1]);
  if (!mutex) return 1;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (ready == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(ready);
  DWORD seconds = argc > 3 ? wcstoul(argv[3], NULL, 10) : 600;
  Sleep(seconds * 1000);
  CloseHandle(mutex);
  return 0;
}
