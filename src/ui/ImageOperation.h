// Draws the wizard's logo: a PNG through GDI+ (smoothly scaled, alpha kept),
// any other file as a bitmap through LoadImageW and StretchBlt.
#pragma once

#include <windows.h>

namespace corvane::ui {

// Where an image of w x h pixels goes in `area`: at its natural size,
// centred horizontally at the top, when it fits; otherwise scaled with its
// aspect ratio kept to the area's width (top-left corner) or height
// (centred horizontally at the top), whichever limits it.
RECT FitImage(int w, int h, const RECT& area);

class CImageOperation {
 public:
  // Draws the file at `path` into `area` of `dc`. The type comes from the
  // path's last three characters ("PNG", any letter case, is a PNG). False,
  // drawing nothing, when the file cannot be loaded.
  static bool Draw(HDC dc, const RECT& area, const wchar_t* path);
};

}  // namespace corvane::ui
