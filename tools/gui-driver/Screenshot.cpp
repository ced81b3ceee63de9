// Screenshots: the window is brought to the top and its rectangle copied
// from the screen, so the picture shows what a person sees (title bar and
// frame included where the window has them).
#include <cstdint>
#include <vector>

#include "PngWriter.h"
#include "Windows.h"

namespace corvane::gui {
namespace {

class ScreenDc {
 public:
  ScreenDc() : dc_(::GetDC(nullptr)) {}
  ~ScreenDc() {
    if (dc_) ::ReleaseDC(nullptr, dc_);
  }
  ScreenDc(const ScreenDc&) = delete;
  ScreenDc& operator=(const ScreenDc&) = delete;
  HDC Get() const { return dc_; }

 private:
  HDC dc_;
};

// A memory DC with a top-down 24-bit DIB section selected into it.
class Canvas {
 public:
  Canvas(HDC screen, int width, int height) : dc_(::CreateCompatibleDC(screen)) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (dc_) bitmap_ = ::CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) previous_ = ::SelectObject(dc_, bitmap_);
  }
  ~Canvas() {
    if (previous_) ::SelectObject(dc_, previous_);
    if (bitmap_) ::DeleteObject(bitmap_);
    if (dc_) ::DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  bool Ready() const { return bits_ != nullptr && previous_ != nullptr; }
  HDC Dc() const { return dc_; }
  const uint8_t* Bits() const { return static_cast<const uint8_t*>(bits_); }

 private:
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

bool WriteWholeFile(const std::wstring& path, const std::vector<uint8_t>& bytes) {
  // The folders first, then a temporary name renamed into place: a reader
  // never sees half a picture.
  for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos; at = path.find_first_of(L"\\/", at + 1))
    ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  std::wstring partial = path + L".part";
  HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size();
  ok = ::CloseHandle(file) && ok;
  if (ok) ok = ::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
  if (!ok) ::DeleteFileW(partial.c_str());
  return ok;
}

}  // namespace

bool SaveScreenshot(HWND window, const std::wstring& path, int& width, int& height, std::wstring& error) {
  RECT rect;
  if (!::IsWindow(window) || !::GetWindowRect(window, &rect)) {
    error = L"the window no longer exists";
    return false;
  }
  if (!::IsWindowVisible(window)) {
    // Showing it would change what the program shows; a person sees nothing.
    error = L"the window " + DescribeWindow(window) + L" is hidden";
    return false;
  }
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) {
    error = L"the window " + DescribeWindow(window) + L" has no area to capture";
    return false;
  }
  // On top of every other window, then time for the program to repaint
  // what was covered.
  ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ::SetForegroundWindow(window);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  ::Sleep(300);

  ScreenDc screen;
  Canvas canvas(screen.Get(), width, height);
  if (!screen.Get() || !canvas.Ready() ||
      !::BitBlt(canvas.Dc(), 0, 0, width, height, screen.Get(), rect.left, rect.top, SRCCOPY | CAPTUREBLT)) {
    error = L"cannot copy the screen (error " + std::to_wstring(::GetLastError()) + L")";
    return false;
  }
  ::GdiFlush();

  // DIB rows are BGR and padded to 4 bytes; PNG wants packed RGB.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = canvas.Bits() + y * stride;
    uint8_t* out = rgb.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
  }
  std::vector<uint8_t> png = EncodePng(static_cast<uint32_t>(width), static_cast<uint32_t>(height), rgb);
  if (png.empty() || !WriteWholeFile(path, png)) {
    error = L"cannot write " + path + L" (error " + std::to_wstring(::GetLastError()) + L")";
    return false;
  }
  return true;
}

}  // namespace corvane::gui
