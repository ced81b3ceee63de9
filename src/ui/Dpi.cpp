#include "ui/Dpi.h"

#include <cmath>

#include "util/SystemLibrary.h"

namespace corvane::ui {

namespace {

// Functions of Windows 10 1607 and later, looked up at run time.
template <class Fn>
Fn User32Function(const char* name) {
  return corvane::SystemFunction<Fn>(L"user32.dll", name);
}

}  // namespace

UINT SystemDpi() {
  using GetDpiForSystemFn = UINT(WINAPI*)();
  static const GetDpiForSystemFn getDpiForSystem = User32Function<GetDpiForSystemFn>("GetDpiForSystem");
  if (getDpiForSystem) {
    if (UINT dpi = getDpiForSystem()) return dpi;
  }
  UINT dpi = kDefaultDpi;
  if (HDC screen = ::GetDC(nullptr)) {
    const int logPixels = ::GetDeviceCaps(screen, LOGPIXELSX);
    if (logPixels > 0) dpi = static_cast<UINT>(logPixels);
    ::ReleaseDC(nullptr, screen);
  }
  return dpi;
}

UINT WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const GetDpiForWindowFn getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  if (window && getDpiForWindow) {
    if (UINT dpi = getDpiForWindow(window)) return dpi;
  }
  return SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
  using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
  static const GetSystemMetricsForDpiFn forDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
  if (forDpi) return forDpi(index, dpi);
  // Without it every window is at the system DPI, which the plain metric is
  // for; another DPI is scaled from it.
  const UINT system = SystemDpi();
  const int value = ::GetSystemMetrics(index);
  return dpi == system ? value : ::MulDiv(value, static_cast<int>(dpi), static_cast<int>(system));
}

RECT WindowRectForClient(const RECT& client, DWORD style, DWORD exStyle, UINT dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const AdjustForDpiFn adjustForDpi = User32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  RECT rect = client;
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
    rect = client;
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return rect;
}

HICON LoadIconFileForDpi(const wchar_t* path, int metric, UINT dpi) {
  if (!path) return nullptr;
  const int size = SystemMetricForDpi(metric, dpi);
  return static_cast<HICON>(::LoadImageW(nullptr, path, IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

HICON LoadIconResourceForDpi(HINSTANCE module, const wchar_t* name, int metric, UINT dpi) {
  const int size = SystemMetricForDpi(metric, dpi);
  return static_cast<HICON>(::LoadImageW(module, name, IMAGE_ICON, size, size, 0));
}

int DesignLength(int pixels, double imageDpi) {
  if (!(imageDpi > kDefaultDpi + 0.5)) return pixels;
  return static_cast<int>(std::lround(pixels * static_cast<double>(kDefaultDpi) / imageDpi));
}

}  // namespace corvane::ui
