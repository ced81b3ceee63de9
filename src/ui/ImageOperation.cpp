#include "ui/ImageOperation.h"

#include <cwchar>
#include <cwctype>

#include "util/SystemLibrary.h"

namespace corvane::ui {

RECT FitImage(int w, int h, const RECT& area) {
  const int W = area.right - area.left, H = area.bottom - area.top;
  RECT target = {};
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return target;
  int x = area.left, y = area.top, tw = w, th = h;
  if (w <= W && h <= H) {
    x = area.left + (W - w) / 2;
  } else if (static_cast<double>(W) / H < static_cast<double>(w) / h) {
    // The width limits: full width, height by the ratio.
    tw = W;
    th = static_cast<int>(static_cast<double>(W) * h / w);
  } else {
    // The height limits: full height, centred.
    th = H;
    tw = static_cast<int>(static_cast<double>(H) * w / h);
    x = area.left + (W - tw) / 2;
  }
  target = {x, y, x + tw, y + th};
  return target;
}

namespace {

// GDI+ through its flat interface, bound at run time from the system
// directory (gdiplus.dll is no known DLL on every Windows the installer
// supports, so it is never imported).
struct StartupInput {
  UINT32 version = 1;
  void* debugEventCallback = nullptr;
  BOOL suppressBackgroundThread = FALSE;
  BOOL suppressExternalCodecs = FALSE;
};
using GpStatus = int;
using StartupFn = GpStatus(WINAPI*)(ULONG_PTR*, const StartupInput*, void*);
using ShutdownFn = void(WINAPI*)(ULONG_PTR);
using CreateBitmapFromFileFn = GpStatus(WINAPI*)(const wchar_t*, void**);
using GetImageSizeFn = GpStatus(WINAPI*)(void*, UINT*);
using CreateFromHdcFn = GpStatus(WINAPI*)(HDC, void**);
using SetModeFn = GpStatus(WINAPI*)(void*, int);
using DrawImageRectIFn = GpStatus(WINAPI*)(void*, void*, INT, INT, INT, INT);
using DeleteFn = GpStatus(WINAPI*)(void*);

constexpr int kInterpolationHighQualityBicubic = 7;
constexpr int kSmoothingHighQuality = 2;
constexpr int kPixelOffsetHighQuality = 2;

struct Gdiplus {
  StartupFn startup = nullptr;
  ShutdownFn shutdown = nullptr;
  CreateBitmapFromFileFn createBitmapFromFile = nullptr;
  GetImageSizeFn getWidth = nullptr, getHeight = nullptr;
  CreateFromHdcFn createFromHdc = nullptr;
  SetModeFn setInterpolation = nullptr, setSmoothing = nullptr, setPixelOffset = nullptr;
  DrawImageRectIFn drawImageRectI = nullptr;
  DeleteFn deleteGraphics = nullptr, disposeImage = nullptr;

  bool Load() {
    HMODULE module = corvane::LoadSystemLibrary(L"gdiplus.dll");
    if (!module) return false;
    startup = GetTypedProcAddress<StartupFn>(module, "GdiplusStartup");
    shutdown = GetTypedProcAddress<ShutdownFn>(module, "GdiplusShutdown");
    createBitmapFromFile = GetTypedProcAddress<CreateBitmapFromFileFn>(module, "GdipCreateBitmapFromFile");
    getWidth = GetTypedProcAddress<GetImageSizeFn>(module, "GdipGetImageWidth");
    getHeight = GetTypedProcAddress<GetImageSizeFn>(module, "GdipGetImageHeight");
    createFromHdc = GetTypedProcAddress<CreateFromHdcFn>(module, "GdipCreateFromHDC");
    setInterpolation = GetTypedProcAddress<SetModeFn>(module, "GdipSetInterpolationMode");
    setSmoothing = GetTypedProcAddress<SetModeFn>(module, "GdipSetSmoothingMode");
    setPixelOffset = GetTypedProcAddress<SetModeFn>(module, "GdipSetPixelOffsetMode");
    drawImageRectI = GetTypedProcAddress<DrawImageRectIFn>(module, "GdipDrawImageRectI");
    deleteGraphics = GetTypedProcAddress<DeleteFn>(module, "GdipDeleteGraphics");
    disposeImage = GetTypedProcAddress<DeleteFn>(module, "GdipDisposeImage");
    return startup && shutdown && createBitmapFromFile && getWidth && getHeight && createFromHdc &&
           setInterpolation && setSmoothing && setPixelOffset && drawImageRectI && deleteGraphics && disposeImage;
  }
};

bool DrawPng(HDC dc, const RECT& area, const wchar_t* path) {
  static Gdiplus gdiplus;
  static const bool loaded = gdiplus.Load();
  if (!loaded) return false;
  StartupInput input;
  ULONG_PTR token = 0;
  if (gdiplus.startup(&token, &input, nullptr) != 0) return false;
  bool drawn = false;
  void* image = nullptr;
  if (gdiplus.createBitmapFromFile(path, &image) == 0 && image) {
    UINT w = 0, h = 0;
    gdiplus.getWidth(image, &w);
    gdiplus.getHeight(image, &h);
    RECT target = FitImage(static_cast<int>(w), static_cast<int>(h), area);
    void* graphics = nullptr;
    if (target.right > target.left && gdiplus.createFromHdc(dc, &graphics) == 0 && graphics) {
      gdiplus.setInterpolation(graphics, kInterpolationHighQualityBicubic);
      gdiplus.setSmoothing(graphics, kSmoothingHighQuality);
      gdiplus.setPixelOffset(graphics, kPixelOffsetHighQuality);
      drawn = gdiplus.drawImageRectI(graphics, image, target.left, target.top, target.right - target.left,
                                     target.bottom - target.top) == 0;
      gdiplus.deleteGraphics(graphics);
    }
    gdiplus.disposeImage(image);
  }
  gdiplus.shutdown(token);
  return drawn;
}

bool DrawBitmap(HDC dc, const RECT& area, const wchar_t* path) {
  HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  if (!bitmap) return false;
  BITMAP info = {};
  ::GetObjectW(bitmap, sizeof info, &info);
  RECT target = FitImage(info.bmWidth, info.bmHeight, area);
  bool drawn = false;
  if (HDC memory = ::CreateCompatibleDC(dc)) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::SetStretchBltMode(dc, HALFTONE);
    drawn = ::StretchBlt(dc, target.left, target.top, target.right - target.left, target.bottom - target.top, memory, 0,
                         0, info.bmWidth, info.bmHeight, SRCCOPY) != FALSE;
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }
  ::DeleteObject(bitmap);
  return drawn;
}

}  // namespace

bool CImageOperation::Draw(HDC dc, const RECT& area, const wchar_t* path) {
  if (!path) return false;
  size_t n = std::wcslen(path);
  bool png = n >= 3 && std::towupper(path[n - 3]) == L'P' && std::towupper(path[n - 2]) == L'N' &&
             std::towupper(path[n - 1]) == L'G';
  return png ? DrawPng(dc, area, path) : DrawBitmap(dc, area, path);
}

}  // namespace corvane::ui
