// Display scale. The installer declares itself per-monitor DPI aware (its
// manifest): the system draws none of its windows stretched, so every window
// lays itself out and draws at the DPI of the monitor it is on. Lengths are
// designed at 96 DPI (100 %) and scaled by DPI / 96.
//
// The functions that tell a window's DPI or size a metric for one exist on
// Windows 10 1607 and later only; they are looked up at run time, and older
// systems get the system DPI, which is then the DPI of every monitor.
#pragma once

#include <windows.h>

namespace corvane::ui {

inline constexpr UINT kDefaultDpi = 96;

// Declared for Windows 10 and later, which this program runs on but is not
// built only for.
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
inline constexpr int kDialogDpiChangeDisableAll = 1;  // DDC_DISABLE_ALL

// `value`, a length at 96 DPI, at `dpi`.
inline int ScaleForDpi(int value, UINT dpi) { return ::MulDiv(value, static_cast<int>(dpi), kDefaultDpi); }

// The DPI the system draws `window` at: its monitor's, or the system DPI.
UINT WindowDpi(HWND window);
// The system DPI (that of the primary monitor at log-on).
UINT SystemDpi();

// A system metric (SM_CXICON, SM_CXSMICON, ...) at `dpi`.
int SystemMetricForDpi(int index, UINT dpi);
// The window rectangle around `client` for a window of these styles at `dpi`.
RECT WindowRectForClient(const RECT& client, DWORD style, DWORD exStyle, UINT dpi);

// Loads the frame of the icon file at `path` that suits a `metric`-sized
// icon (SM_CXICON or SM_CXSMICON) at `dpi`: the system picks the frame of
// that size, or scales the nearest larger one down. Null when the file
// cannot be loaded. The caller destroys the icon.
HICON LoadIconFileForDpi(const wchar_t* path, int metric, UINT dpi);
// The same for an icon resource of `module`.
HICON LoadIconResourceForDpi(HINSTANCE module, const wchar_t* name, int metric, UINT dpi);

// The size at 96 DPI of an image of `pixels` that says it was made at
// `imageDpi` (a PNG's pHYs, a bitmap's pixels per metre): an image made for
// a higher DPI stands for a smaller one (a 480 x 128 logo made at 192 DPI is
// a 240 x 128 / 2 one, drawn from all its pixels on a 200 % screen). An
// image of 96 DPI or less, or of none, is taken at its natural size, as it
// always was.
int DesignLength(int pixels, double imageDpi);

}  // namespace corvane::ui
