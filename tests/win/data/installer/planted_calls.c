/* Programs the installer's import check must refuse: one that asks for the
 * Windows directory with GetWindowsDirectoryW, one that starts a program
 * through the shell (both built Terminal-Server-aware), and one that is not
 * Terminal-Server-aware (PLANT_NONE: it calls neither). */
#include <windows.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR line, int show) {
#if defined(PLANT_WINDOWS_DIRECTORY)
  wchar_t windows[MAX_PATH];
  return GetWindowsDirectoryW(windows, MAX_PATH) ? 0 : 1;
#elif defined(PLANT_SHELL_EXECUTE)
  SHELLEXECUTEINFOW info = {sizeof info};
  return ShellExecuteExW(&info) ? 0 : 1;
#else
  return 0;
#endif
}
