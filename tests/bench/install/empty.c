/* The floor of any start: a 32-bit Windows program that does nothing. The
 * install benchmark times it in the same prefix as the installers, so that
 * a start-up figure can be read against what the system itself costs. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  return 0;
}
