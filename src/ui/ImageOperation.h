// Draws the wizard's logo: a PNG through GDI+ (smoothly scaled, alpha kept),
// any other file as a bitmap through LoadImageW and StretchBlt.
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
  // Draws the image into `area` of `dc` as FitImage places it. False when
  // there is nothing to draw or drawing failed.
  bool Draw(HDC dc, const RECT& area) const;

 private:
  void Reset();

  ULONG_PTR token_ = 0;      // GDI+ kept running while a PNG is held
  IStream* stream_ = nullptr;  // the PNG's bytes, which GDI+ reads from
  void* image_ = nullptr;    // the decoded PNG
  HBITMAP bitmap_ = nullptr;  // or the bitmap file
  int width_ = 0, height_ = 0;
};

}  // namespace corvane::ui
