// The splash window: the product's splash bitmap in a captionless popup,
// centred over the window that opened it, until its timer runs out or the
// user clicks or types. It has the bitmap's size at 96 DPI (smaller than its
// pixels when the file says it was made for a higher DPI) times the DPI of
// the monitor it opens on, and is drawn smoothly scaled.
//
// At most one splash exists at a time; it is reached through Current() and
// owns itself: destroying its window (HideSplash, its timer, or the owner
// going away) deletes the object and its bitmap and clears the pointer.
// Everything here runs on the thread that shows the dialogs.
#pragma once

#include <windows.h>

#include "ui/ImageOperation.h"

class CSplashWnd {
 public:
  // Whether a splash may be shown at all; 0 until the language dialog finds
  // the "Splash" setting at 1.
  static int splashEnabled;

  // Shows `bitmapPath` (a .bmp file) over `parent` for `milliseconds`.
  // 1 when a splash window was created; 0 when splashes are not enabled, one
  // is already shown, or the bitmap or the window cannot be made.
  static int ShowSplash(UINT milliseconds, const wchar_t* bitmapPath, HWND parent);
  // Ends the current splash, if any.
  static void HideSplash();
  // Called first for every message of the dialog loop: a mouse button press
  // (client or non-client area) or a key press while a splash is shown ends
  // it and returns 1, meaning the message is used up and must not be
  // processed further. 0 for everything else.
  static int FilterSplashMessage(const MSG* message);

  // The current splash, or null.
  static CSplashWnd* Current() { return current_; }
  HWND GetSafeHwnd() const { return hwnd_; }

  CSplashWnd(const CSplashWnd&) = delete;
  CSplashWnd& operator=(const CSplashWnd&) = delete;

 private:
  CSplashWnd() = default;
  ~CSplashWnd();

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Paint();

  static CSplashWnd* current_;
  HWND hwnd_ = nullptr;
  corvane::ui::CImageOperation image_;
  UINT dpi_ = 96;
  SIZE size_ = {};
};
