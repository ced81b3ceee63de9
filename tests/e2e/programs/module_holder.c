/* Keeps a DLL loaded, as a program outside the product does (a browser that
 * holds the PKCS #11 module, a client of the shared library):
 *
 *   module_holder DLL READY-FILE [SECONDS]
 *
 * Loads DLL by its full path, then creates READY-FILE (so that a test knows
 * the module is held) and waits SECONDS (600 unless given) or until it is
 * ended. Exit codes: 0 after the wait, 1 the DLL did not load, 2 usage or
 * READY-FILE cannot be created. */
#include <windows.h>
#include <wchar.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) return 1;
  HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (ready == INVALID_HANDLE_VALUE) return 2;
  CloseHandle(ready);
  DWORD seconds = argc > 3 ? wcstoul(argv[3], NULL, 10) : 600;
  Sleep(seconds * 1000);
  FreeLibrary(module);
  return 0;
}
