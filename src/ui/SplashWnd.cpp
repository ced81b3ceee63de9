#include "ui/SplashWnd.h"

#include <new>

#include "ui/Dpi.h"

int CSplashWnd::splashEnabled = 0;
CSplashWnd* CSplashWnd::current_ = nullptr;

namespace {

constexpr wchar_t kSplashClass[] = L"CorvaneSplashWnd";
constexpr UINT_PTR kSplashTimer = 1;

// An arrow cursor and no background brush: the bitmap covers the whole
// window, so nothing needs erasing before it is painted.
bool RegisterSplashClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = nullptr;
  windowClass.lpszClassName = kSplashClass;
  return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The top-left corner that centres a window of `size` over `over` (the work
// area when there is no such window), kept inside the work area of its
// monitor so that no part of the bitmap lies off screen.
POINT CentredOver(HWND over, SIZE size) {
  RECT work = {};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  HMONITOR handle = ::MonitorFromWindow(over, MONITOR_DEFAULTTOPRIMARY);
  if (handle && ::GetMonitorInfoW(handle, &monitor))
    work = monitor.rcWork;
  else
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT centre = work;
  if (over && ::IsWindow(over)) ::GetWindowRect(over, &centre);
  POINT at = {centre.left + ((centre.right - centre.left) - size.cx) / 2,
              centre.top + ((centre.bottom - centre.top) - size.cy) / 2};
  if (at.x + size.cx > work.right) at.x = work.right - size.cx;
  if (at.y + size.cy > work.bottom) at.y = work.bottom - size.cy;
  if (at.x < work.left) at.x = work.left;
  if (at.y < work.top) at.y = work.top;
  return at;
}

}  // namespace

CSplashWnd::~CSplashWnd() {
  if (current_ == this) current_ = nullptr;
}

int CSplashWnd::ShowSplash(UINT milliseconds, const wchar_t* bitmapPath, HWND parent) {
  if (!splashEnabled || current_) return 0;

  CSplashWnd* splash = new (std::nothrow) CSplashWnd;
  if (!splash) return 0;
  current_ = splash;

  const SIZE design = splash->image_.Load(bitmapPath) ? splash->image_.DesignSize() : SIZE{};
  if (design.cx <= 0 || design.cy <= 0) {
    delete splash;
    return 0;
  }
  splash->dpi_ = parent ? corvane::ui::WindowDpi(parent) : corvane::ui::SystemDpi();
  splash->size_ = {corvane::ui::ScaleForDpi(design.cx, splash->dpi_), corvane::ui::ScaleForDpi(design.cy, splash->dpi_)};

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  if (!RegisterSplashClass(instance, &CSplashWnd::WindowProc)) {
    delete splash;
    return 0;
  }
  POINT at = CentredOver(parent, splash->size_);
  // The window procedure takes over the object at WM_NCCREATE; from then on
  // the window's destruction deletes it, also when creation fails later.
  HWND hwnd = ::CreateWindowExW(0, kSplashClass, L"", WS_POPUP | WS_VISIBLE, at.x, at.y, splash->size_.cx,
                                splash->size_.cy, parent, nullptr, instance, splash);
  if (!hwnd) {
    if (current_ == splash && !splash->hwnd_) delete splash;
    return 0;
  }
  ::UpdateWindow(hwnd);
  ::SetTimer(hwnd, kSplashTimer, milliseconds, nullptr);
  return 1;
}

void CSplashWnd::HideSplash() {
  CSplashWnd* splash = current_;
  if (!splash || !splash->hwnd_) return;
  HWND owner = ::GetWindow(splash->hwnd_, GW_OWNER);
  ::DestroyWindow(splash->hwnd_);  // deletes the object (WM_NCDESTROY)
  // Repaint what the splash covered at once rather than at the next idle
  // moment, so that no image of it stays behind on a busy thread.
  if (owner && ::IsWindow(owner)) ::UpdateWindow(owner);
}

int CSplashWnd::FilterSplashMessage(const MSG* message) {
  if (!current_ || !message) return 0;
  switch (message->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      HideSplash();
      return 1;
    default:
      return 0;
  }
}

void CSplashWnd::Paint() {
  PAINTSTRUCT paint = {};
  HDC target = ::BeginPaint(hwnd_, &paint);
  if (!target) return;
  RECT client = {};
  ::GetClientRect(hwnd_, &client);
  image_.Draw(target, client, dpi_);
  ::EndPaint(hwnd_, &paint);
}

LRESULT CALLBACK CSplashWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* splash = static_cast<CSplashWnd*>(create->lpCreateParams);
    splash->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(splash));
  }
  auto* splash = reinterpret_cast<CSplashWnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (splash) {
    switch (message) {
      case WM_PAINT:
        splash->Paint();
        return 0;
      case WM_DPICHANGED: {
        // Moved to a monitor of another scale: the suggested rectangle.
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        splash->dpi_ = LOWORD(wParam);
        ::SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        ::InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
      }
      case WM_TIMER:
        if (wParam == kSplashTimer) {
          HideSplash();
          return 0;
        }
        break;
      case WM_NCDESTROY:
        ::KillTimer(hwnd, kSplashTimer);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        splash->hwnd_ = nullptr;
        delete splash;
        break;
      default:
        break;
    }
  }
  return ::DefWindowProcW(hwnd, message, wParam, lParam);
}
