/* A process that keeps a module held after its holder is ended:
 *   standby PID READY-EVENT DLL
 * It waits for process PID to end, then loads DLL and stays until it is
 * ended itself. The occupying processes then never let go of the module, as
 * when a holder cannot be ended. */
#include <windows.h>
#include <stdlib.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  HANDLE holder = OpenProcess(SYNCHRONIZE, FALSE, (DWORD)wcstoul(argv[1], NULL, 10));
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready || !holder) return 3;
  SetEvent(ready);
  WaitForSingleObject(holder, INFINITE);
  if (!LoadLibraryW(argv[3])) return 7;
  Sleep(INFINITE);
  return 0;
}
