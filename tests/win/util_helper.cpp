// Helper process of the utility tests. Usage:
//   corvane_util_helper MODE READY-EVENT ARGUMENT
// --window TITLE  opens a top-level window with that title
// --closing TITLE the same, and ends (exit code 9) when its window is closed
// --shell TITLE   the same as --window, and makes it the desktop's shell window
//                 (SetShellWindow), as the user's shell does
// --hold PATH     keeps the file open without delete sharing
// --load PATH     loads the DLL
// Then it sets the named event and stays until it is ended.
#include <windows.h>

#include <string>

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// A program that ends when its window is closed.
LRESULT CALLBACK ClosingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) PostQuitMessage(9);
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring mode = argv[1];
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready) return 3;

  if (mode == L"--window" || mode == L"--shell" || mode == L"--closing") {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = mode == L"--closing" ? ClosingWindowProc : WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CorvaneUtilHelperWindow";
    if (!RegisterClassW(&windowClass)) return 4;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, argv[3], WS_OVERLAPPEDWINDOW, 10, 10, 200, 100,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return 5;
    if (mode == L"--shell") {
      // user32 exports it; the headers do not declare it.
      using SetShellWindowFn = BOOL(WINAPI*)(HWND);
      auto setShell = reinterpret_cast<SetShellWindowFn>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
      if (!setShell || !setShell(window)) return 8;
    }
    ShowWindow(window, SW_SHOWNORMAL);
    SetEvent(ready);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return mode == L"--closing" ? static_cast<int>(message.wParam) : 0;
  }
  if (mode == L"--hold") {
    HANDLE file = CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 6;
  } else if (mode == L"--load") {
    if (!LoadLibraryW(argv[3])) return 7;
  } else {
    return 2;
  }
  SetEvent(ready);
  Sleep(INFINITE);
  return 0;
}
