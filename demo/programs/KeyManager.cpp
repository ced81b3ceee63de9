// The key manager tool (SelmontKeyManager.exe) and, built with
// DRAVIK_KEY_MONITOR, the background key monitor (DravikKeyMonitor.exe).
//
// The manager shows a small window about the USB key. "/RunMode AutoRun"
// (the Run key, the scheduled task, the end of installation) starts it
// without showing the window; "OPENDRAVIKWEB" (the web-banking shortcuts)
// opens the bank's web page, which is built in: the command line only
// chooses the action, never the address. The monitor has no visible window
// at all; it waits for WM_CLOSE, which the installer posts before it ends
// the product's programs. One instance of each runs per session.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

#ifdef DRAVIK_KEY_MONITOR
const wchar_t kClassName[] = L"DravikKeyMonitorWindow";
const wchar_t kTitle[] = L"Dravik Key Monitor";
const wchar_t kMutexName[] = L"Local\\DravikKeyMonitor.Instance";
#else
const wchar_t kClassName[] = L"SelmontKeyManagerWindow";
const wchar_t kTitle[] = L"Selmont Bank USB Key Manager";
const wchar_t kMutexName[] = L"Local\\SelmontKeyManager.Instance";
#endif
const wchar_t kBankPage[] = L"https://ebank.selmontbank.com.example/";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
#ifndef DRAVIK_KEY_MONITOR
      CreateWindowExW(0, L"STATIC",
                      L"Selmont Bank USB Key Manager\r\nVersion 2.5.0.35\r\n\r\nNo USB key is inserted.",
                      WS_CHILD | WS_VISIBLE | SS_LEFT, 16, 16, 320, 80, window, nullptr,
                      reinterpret_cast<CREATESTRUCTW*>(lParam)->hInstance, nullptr);
#endif
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool HasArgument(int argc, wchar_t** argv, const wchar_t* wanted) {
  for (int i = 1; i < argc; ++i)
    if (_wcsicmp(argv[i], wanted) == 0) return true;
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 1;
  const bool openWeb = HasArgument(argc, argv, L"OPENDRAVIKWEB");
  const bool autoRun = HasArgument(argc, argv, L"/RunMode") && HasArgument(argc, argv, L"AutoRun");
  LocalFree(argv);

#ifndef DRAVIK_KEY_MONITOR
  if (openWeb) {
    HINSTANCE result = ShellExecuteW(nullptr, L"open", kBankPage, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32 ? 0 : 1;
  }
#else
  (void)openWeb;
  (void)autoRun;  // the monitor never shows a window
#endif

  HANDLE mutex = CreateMutexW(nullptr, FALSE, kMutexName);
  if (!mutex) return 1;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {  // already running: show that one
    CloseHandle(mutex);
#ifndef DRAVIK_KEY_MONITOR
    if (HWND other = FindWindowW(kClassName, nullptr)) {
      if (!autoRun) {
        ShowWindow(other, SW_SHOWNORMAL);
        SetForegroundWindow(other);
      }
    }
#endif
    return 0;
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kClassName;
  int code = 1;
  if (RegisterClassExW(&wc)) {
    HWND window = CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 380, 160, nullptr, nullptr, instance, nullptr);
    if (window) {
#ifdef DRAVIK_KEY_MONITOR
      (void)show;
#else
      ShowWindow(window, autoRun ? SW_HIDE : show);
      UpdateWindow(window);
#endif
      MSG msg;
      BOOL got;
      while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      code = got == 0 ? static_cast<int>(msg.wParam) : 1;
    }
  }
  CloseHandle(mutex);
  return code;
}
