// Draws the wizard's logo and the splash: a PNG through GDI+ (smoothly
// scaled, alpha kept), any other file as a bitmap through LoadImageW and
// StretchBlt (halftone). The image's
// size at 96 DPI is its natural size, or smaller when the file says it was
// made for a higher DPI (DesignLength): a logo made at 192 DPI is drawn
// from all its pixels at 200 % and scaled down, never stretched up, below.
#pragma once

#include <windows.h>
#include <objidl.h>

namespace corvane::ui {

// Where an image of w x h pixels goes in `area`: at its natural size,
// centred horizontally at the top, when it fits; otherwise scaled with its
// aspect ratio kept to the area's width (top-left corner) or height
// (centred horizontally at the top), whichever limits it.
RECT FitImage(int w, int h, const RECT& area);

// An image decoded once and drawn on every paint.
class CImageOperation {
 public:
  CImageOperation() = default;
  ~CImageOperation();
  CImageOperation(const CImageOperation&) = delete;
  CImageOperation& operator=(const CImageOperation&) = delete;

  // Decodes the file at `path`; the type comes from the path's last three
  // characters ("PNG", any letter case, is a PNG). False when the file cannot
  // be loaded; the image is then empty and draws nothing.
  bool Load(const wchar_t* path);
  // Draws the image into `area` of `dc` as FitImage places it, at its size
  // for `dpi`. False when there is nothing to draw or drawing failed.
  bool Draw(HDC dc, const RECT& area, UINT dpi = 96) const;
  // The size at 96 DPI.
  SIZE DesignSize() const { return {designWidth_, designHeight_}; }

 private:
  void Reset();
  bool LoadThroughGdiplus(const wchar_t* path);

  ULONG_PTR token_ = 0;      // GDI+ kept running while a PNG is held
  IStream* stream_ = nullptr;  // the PNG's bytes, which GDI+ reads from
  void* image_ = nullptr;    // the decoded PNG
  HBITMAP bitmap_ = nullptr;  // or the bitmap file
  int width_ = 0, height_ = 0;  // in pixels
  int designWidth_ = 0, designHeight_ = 0;
};

}  // namespace corvane::ui
