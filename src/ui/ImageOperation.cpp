#include "ui/ImageOperation.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

#include <shlwapi.h>

#include "ui/Dpi.h"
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
using CreateBitmapFromStreamFn = GpStatus(WINAPI*)(IStream*, void**);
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
  CreateBitmapFromStreamFn createBitmapFromStream = nullptr;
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
    createBitmapFromStream = GetTypedProcAddress<CreateBitmapFromStreamFn>(module, "GdipCreateBitmapFromStream");
    getWidth = GetTypedProcAddress<GetImageSizeFn>(module, "GdipGetImageWidth");
    getHeight = GetTypedProcAddress<GetImageSizeFn>(module, "GdipGetImageHeight");

    createFromHdc = GetTypedProcAddress<CreateFromHdcFn>(module, "GdipCreateFromHDC");
    setInterpolation = GetTypedProcAddress<SetModeFn>(module, "GdipSetInterpolationMode");
    setSmoothing = GetTypedProcAddress<SetModeFn>(module, "GdipSetSmoothingMode");
    setPixelOffset = GetTypedProcAddress<SetModeFn>(module, "GdipSetPixelOffsetMode");
    drawImageRectI = GetTypedProcAddress<DrawImageRectIFn>(module, "GdipDrawImageRectI");
    deleteGraphics = GetTypedProcAddress<DeleteFn>(module, "GdipDeleteGraphics");
    disposeImage = GetTypedProcAddress<DeleteFn>(module, "GdipDisposeImage");
    return startup && shutdown && createBitmapFromStream && getWidth && getHeight && createFromHdc &&
           setInterpolation && setSmoothing && setPixelOffset && drawImageRectI && deleteGraphics && disposeImage;
  }
};

// The GDI+ functions, bound once for the process; null when the system
// lacks them.
const Gdiplus* GdiplusFunctions() {
  static Gdiplus gdiplus;
  static const bool loaded = gdiplus.Load();
  return loaded ? &gdiplus : nullptr;
}

// The resolution a bitmap states (pixels per metre in its header) in DPI;
// 0 when it states none or the header is not a bitmap's.
void BitmapDpi(const BYTE* data, size_t size, double* x, double* y) {
  *x = *y = 0;
  BITMAPFILEHEADER header = {};
  BITMAPINFOHEADER info = {};
  if (size < sizeof header + sizeof info) return;
  std::memcpy(&header, data, sizeof header);
  std::memcpy(&info, data + sizeof header, sizeof info);
  if (header.bfType != 0x4D42 || info.biSize < sizeof info) return;
  *x = info.biXPelsPerMeter * 0.0254;
  *y = info.biYPelsPerMeter * 0.0254;
}

// The same from the first bytes of a bitmap file.
void BitmapFileDpi(const wchar_t* path, double* x, double* y) {
  *x = *y = 0;
  HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  BYTE head[sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)] = {};
  DWORD read = 0;
  if (::ReadFile(file, head, sizeof head, &read, nullptr)) BitmapDpi(head, read, x, y);
  ::CloseHandle(file);
}

// The resolution a PNG states in its pHYs chunk (in pixels per metre) in
// DPI; 0 when it states none (the chunk is optional, and its other unit
// gives only an aspect ratio). Read from the file's bytes: decoders differ
// in what they report for a file without one.
void PngDpi(const std::vector<BYTE>& bytes, double* x, double* y) {
  *x = *y = 0;
  auto be32 = [&bytes](size_t at) {
    return (static_cast<DWORD>(bytes[at]) << 24) | (static_cast<DWORD>(bytes[at + 1]) << 16) |
           (static_cast<DWORD>(bytes[at + 2]) << 8) | bytes[at + 3];
  };
  for (size_t at = 8; at + 12 <= bytes.size();) {
    const DWORD length = be32(at);
    if (length > bytes.size() - at - 12) return;
    const BYTE* type = &bytes[at + 4];
    if (std::memcmp(type, "pHYs", 4) == 0 && length == 9) {
      if (bytes[at + 16] == 1) {
        *x = be32(at + 8) * 0.0254;
        *y = be32(at + 12) * 0.0254;
      }
      return;
    }
    if (std::memcmp(type, "IDAT", 4) == 0) return;  // pHYs comes before the image data
    at += 12 + length;
  }
}

bool IsPngPath(const wchar_t* path) {
  size_t n = std::wcslen(path);
  return n >= 3 && std::towupper(path[n - 3]) == L'P' && std::towupper(path[n - 2]) == L'N' &&
         std::towupper(path[n - 1]) == L'G';
}

}  // namespace

CImageOperation::~CImageOperation() { Reset(); }

void CImageOperation::Reset() {
  const Gdiplus* gdiplus = GdiplusFunctions();
  if (image_ && gdiplus) gdiplus->disposeImage(image_);
  image_ = nullptr;
  if (stream_) stream_->Release();
  stream_ = nullptr;
  if (token_ && gdiplus) gdiplus->shutdown(token_);
  token_ = 0;
  if (bitmap_) ::DeleteObject(bitmap_);
  bitmap_ = nullptr;
  width_ = height_ = designWidth_ = designHeight_ = 0;
}

bool CImageOperation::Load(const wchar_t* path) {
  Reset();
  if (!path) return false;
  // A bitmap through GDI (it is drawn with StretchBlt's halftone), a PNG
  // through GDI+.
  if (!IsPngPath(path)) {
    bitmap_ = static_cast<HBITMAP>(::LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    BITMAP info = {};
    if (!bitmap_ || !::GetObjectW(bitmap_, sizeof info, &info)) {
      Reset();
      return false;
    }
    width_ = info.bmWidth;
    height_ = info.bmHeight;
    double dpiX = 0, dpiY = 0;
    BitmapFileDpi(path, &dpiX, &dpiY);
    designWidth_ = DesignLength(width_, dpiX);
    designHeight_ = DesignLength(height_, dpiY);
    return true;
  }
  return LoadThroughGdiplus(path);
}

bool CImageOperation::LoadThroughGdiplus(const wchar_t* path) {
  // The PNG is decoded from a copy in memory, so the file stays free (the
  // working directory it lies in is removed while the wizard may still exist).
  const Gdiplus* gdiplus = GdiplusFunctions();
  if (!gdiplus) return false;
  HANDLE file = ::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<BYTE> bytes;
  LARGE_INTEGER size = {};
  if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (64 << 20)) {
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
      bytes.clear();
  }
  ::CloseHandle(file);
  if (bytes.empty()) return false;

  StartupInput input;
  if (gdiplus->startup(&token_, &input, nullptr) != 0) {
    token_ = 0;
    return false;
  }
  stream_ = ::SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  UINT w = 0, h = 0;
  if (!stream_ || gdiplus->createBitmapFromStream(stream_, &image_) != 0 || !image_ ||
      gdiplus->getWidth(image_, &w) != 0 || gdiplus->getHeight(image_, &h) != 0) {
    Reset();
    return false;
  }
  width_ = static_cast<int>(w);
  height_ = static_cast<int>(h);
  double dpiX = 0, dpiY = 0;
  PngDpi(bytes, &dpiX, &dpiY);
  designWidth_ = DesignLength(width_, dpiX);
  designHeight_ = DesignLength(height_, dpiY);
  return true;
}

bool CImageOperation::Draw(HDC dc, const RECT& area, UINT dpi) const {
  RECT target = FitImage(ScaleForDpi(designWidth_, dpi), ScaleForDpi(designHeight_, dpi), area);
  if (target.right <= target.left || target.bottom <= target.top) return false;
  const int w = target.right - target.left, h = target.bottom - target.top;
  if (image_) {
    const Gdiplus* gdiplus = GdiplusFunctions();
    void* graphics = nullptr;
    if (!gdiplus || gdiplus->createFromHdc(dc, &graphics) != 0 || !graphics) return false;
    gdiplus->setInterpolation(graphics, kInterpolationHighQualityBicubic);
    gdiplus->setSmoothing(graphics, kSmoothingHighQuality);
    gdiplus->setPixelOffset(graphics, kPixelOffsetHighQuality);
    const bool drawn = gdiplus->drawImageRectI(graphics, image_, target.left, target.top, w, h) == 0;
    gdiplus->deleteGraphics(graphics);
    return drawn;
  }
  if (!bitmap_) return false;
  bool drawn = false;
  if (HDC memory = ::CreateCompatibleDC(dc)) {
    HGDIOBJ old = ::SelectObject(memory, bitmap_);
    ::SetStretchBltMode(dc, HALFTONE);
    drawn = ::StretchBlt(dc, target.left, target.top, w, h, memory, 0, 0, width_, height_, SRCCOPY) != FALSE;
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }
  return drawn;
}

}  // namespace corvane::ui
