// The dialog layer on the installer's own templates: modal run and result,
// command dispatch, control helpers, and calls from a worker thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ui/Dialog.h"
#include "ui/Dpi.h"
#include "ui/ImageOperation.h"
#include "ui/resource.h"

namespace {

using corvane::ui::ComboBox;
using corvane::ui::Dialog;
using corvane::ui::ListView;
using corvane::ui::ProgressBar;

// Fills the language template's controls, then presses OK itself; OK reads
// everything back and ends with 7.
class FillAndReadDialog : public Dialog {
 public:
  FillAndReadDialog() : Dialog(IDD_SELECT_LANG) {}
  std::wstring caption, label;
  int selection = -2, count = 0;
  DWORD_PTR data = 0;
  bool cancelVisible = true, okEnabled = false;

 protected:
  BOOL OnInitDialog() override {
    SetWindowText(L"\u8bed\u8a00");
    SetDlgItemText(IDC_STATIC_SELECT_LANG, L"\u0627\u0644\u0644\u063a\u0629:");
    ComboBox combo(GetDlgItem(IDC_COMBO_LANG));
    const wchar_t* names[] = {L"\u7b80\u4f53\u4e2d\u6587", L"English", L"Deutsch"};
    const DWORD_PTR ids[] = {2052, 1033, 1031};
    for (int i = 0; i < 3; ++i) combo.SetItemData(combo.AddString(names[i]), ids[i]);
    combo.SetCurSel(2);
    ShowDlgItem(IDCANCEL, false);
    EnableDlgItem(IDOK, true);
    ::PostMessageW(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
  }
  void OnOK() override {
    wchar_t text[64] = {};
    ::GetWindowTextW(GetSafeHwnd(), text, 64);
    caption = text;
    label = GetDlgItemText(IDC_STATIC_SELECT_LANG);
    ComboBox combo(GetDlgItem(IDC_COMBO_LANG));
    count = combo.GetCount();
    selection = combo.GetCurSel();
    data = combo.GetItemData(selection);
    cancelVisible = IsDlgItemVisible(IDCANCEL);
    okEnabled = IsDlgItemEnabled(IDOK);
    EndDialog(7);
  }
};

TEST(DialogLayer, RunsModallyDispatchesOkAndReadsControlsBack) {
  FillAndReadDialog dialog;
  EXPECT_EQ(dialog.DoModal(), 7);
  EXPECT_EQ(dialog.caption, L"\u8bed\u8a00");
  EXPECT_EQ(dialog.label, L"\u0627\u0644\u0644\u063a\u0629:");
  EXPECT_EQ(dialog.count, 3);
  EXPECT_EQ(dialog.selection, 2);
  EXPECT_EQ(dialog.data, 1031u);
  EXPECT_FALSE(dialog.cancelVisible);
  EXPECT_TRUE(dialog.okEnabled);
  EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);  // the window is gone afterwards
}

// The caption's close box (WM_CLOSE) arrives as Cancel; the default Cancel
// ends with IDCANCEL.
class CloseBoxDialog : public Dialog {
 public:
  CloseBoxDialog() : Dialog(IDD_KILL_PROCESS) {}
  int cancels = 0;

 protected:
  BOOL OnInitDialog() override {
    ::PostMessageW(GetSafeHwnd(), WM_CLOSE, 0, 0);
    return TRUE;
  }
  void OnCancel() override {
    ++cancels;
    Dialog::OnCancel();
  }
};

TEST(DialogLayer, CloseBoxIsCancel) {
  CloseBoxDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.cancels, 1);
}

// The kill dialog's list: columns, items inserted at the top, texts read back.
class ListDialog : public Dialog {
 public:
  ListDialog() : Dialog(IDD_KILL_PROCESS) {}
  std::vector<std::wstring> rows;
  int width = 0;

 protected:
  BOOL OnInitDialog() override {
    ListView list(GetDlgItem(IDC_LIST_PROCESS));
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    width = list.GetWidth();
    EXPECT_EQ(list.InsertColumn(0, L"PID", width / 6), 0);
    EXPECT_EQ(list.InsertColumn(1, L"Name", width - width / 6), 1);
    for (const wchar_t* pid : {L"10", L"20", L"30"}) {
      int item = list.InsertItem(0, pid);
      list.SetItemText(item, 1, (std::wstring(L"p") + pid + L".exe").c_str());
    }
    for (int i = 0; i < list.GetItemCount(); ++i) rows.push_back(list.GetItemText(i, 0) + L" " + list.GetItemText(i, 1));
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    EXPECT_EQ(DWORD(::SendMessageW(list.GetSafeHwnd(), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0)) &
                  (LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES),
              DWORD(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
    EndDialog(IDOK);
    return TRUE;
  }
};

TEST(DialogLayer, ListViewColumnsAndItemsInsertedAtTop) {
  ListDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_GT(dialog.width, 0);
  EXPECT_EQ(dialog.rows, (std::vector<std::wstring>{L"30 p30.exe", L"20 p20.exe", L"10 p10.exe"}));
}

// The wizard's template: a worker thread sets texts, shows the progress bar
// and moves it, then asks the dialog to end through a command; the modal
// loop keeps serving the worker's calls meanwhile.
class WorkerDialog : public Dialog {
 public:
  WorkerDialog() : Dialog(IDD_CORVANE_DIALOG) {}
  std::wstring tip;
  int position = -1;
  bool progressVisible = false;

 protected:
  BOOL OnInitDialog() override {
    progress_.Attach(GetDlgItem(IDC_PROGRESS));
    progress_.SetRange(0, 100);
    worker_ = std::thread([this] {
      SetDlgItemText(IDC_STATIC_TIP, L"working");
      ShowDlgItem(IDC_PROGRESS, true);
      for (int p : {25, 48, 75}) progress_.SetPos(p);
      ::PostMessageW(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_BTN_FINISH, BN_CLICKED), 0);
    });
    return TRUE;
  }
  bool OnCommand(WORD id, WORD, HWND) override {
    if (id != IDC_BTN_FINISH) return false;
    worker_.join();
    tip = GetDlgItemText(IDC_STATIC_TIP);
    position = progress_.GetPos();
    progressVisible = IsDlgItemVisible(IDC_PROGRESS);
    EndDialog(IDOK);
    return true;
  }

 private:
  ProgressBar progress_;
  std::thread worker_;
};

TEST(DialogLayer, WorkerThreadUpdatesControlsThroughTheDialogThread) {
  WorkerDialog dialog;
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.tip, L"working");
  EXPECT_EQ(dialog.position, 75);
  EXPECT_TRUE(dialog.progressVisible);
}

TEST(DialogLayer, MissingTemplateIsMinusOne) {
  Dialog dialog(4242);
  EXPECT_EQ(dialog.DoModal(), -1);
}

}  // namespace

// The logo's place in the logo area (294 x 68 dialog units, here 441 x 110
// pixels at position 0,0 and a smaller area elsewhere).
TEST(LogoPlacement, NaturalSizeCentredOrScaledKeepingTheAspectRatio) {
  struct Case {
    int w, h;
    RECT area, expected;
  } cases[] = {
      {100, 50, {0, 0, 441, 110}, {170, 0, 270, 50}},     // fits: centred at the top
      {441, 110, {0, 0, 441, 110}, {0, 0, 441, 110}},     // exactly the area
      {882, 110, {0, 0, 441, 110}, {0, 0, 441, 55}},      // too wide: full width, top-left
      {200, 220, {0, 0, 441, 110}, {170, 0, 270, 110}},   // too high: full height, centred
      {600, 100, {10, 20, 310, 120}, {10, 20, 310, 70}},  // offset area, width limits
      {0, 50, {0, 0, 441, 110}, {0, 0, 0, 0}},            // no image
  };
  for (const Case& c : cases) {
    RECT r = corvane::ui::FitImage(c.w, c.h, c.area);
    EXPECT_EQ(r.left, c.expected.left) << c.w << "x" << c.h;
    EXPECT_EQ(r.top, c.expected.top) << c.w << "x" << c.h;
    EXPECT_EQ(r.right, c.expected.right) << c.w << "x" << c.h;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.w << "x" << c.h;
  }
}

// Texts in Arabic or Hebrew read right to left: the window gets the
// right-to-left reading order, a left-aligned static turns right-aligned,
// and a later left-to-right text turns it back.
TEST(ReadingOrder, FollowsTheTextsLanguage) {
  EXPECT_TRUE(corvane::ui::IsRightToLeftText(L"\u0627\u0644\u0644\u063a\u0629:"));
  EXPECT_TRUE(corvane::ui::IsRightToLeftText(L"2.5 \u05e2\u05d1\u05e8\u05d9\u05ea"));  // digits are weak
  EXPECT_FALSE(corvane::ui::IsRightToLeftText(L"USB \u0645\u0641\u062a\u0627\u062d"));  // first strong: Latin
  EXPECT_FALSE(corvane::ui::IsRightToLeftText(L"\u5b89\u88c5"));
  EXPECT_FALSE(corvane::ui::IsRightToLeftText(L""));

  HWND text = CreateWindowExW(0, L"Static", L"", WS_POPUP | SS_LEFT, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(text, nullptr);
  corvane::ui::SetReadingOrder(text, true);
  EXPECT_TRUE(GetWindowLongW(text, GWL_EXSTYLE) & WS_EX_RTLREADING);
  EXPECT_EQ(GetWindowLongW(text, GWL_STYLE) & SS_TYPEMASK, SS_RIGHT);
  corvane::ui::SetReadingOrder(text, false);
  EXPECT_FALSE(GetWindowLongW(text, GWL_EXSTYLE) & WS_EX_RTLREADING);
  EXPECT_EQ(GetWindowLongW(text, GWL_STYLE) & SS_TYPEMASK, SS_LEFT);
  DestroyWindow(text);
}

// The logo is decoded once and drawn on every paint: a PNG through GDI+ (the
// file stays free for the working directory's removal), a bitmap through
// GDI; a file that cannot be loaded draws nothing.
// A white W x H surface of 32-bit pixels (top row first) in a memory DC,
// to draw on and read back.
class Surface {
 public:
  Surface(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = dc_ ? CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0) : nullptr;
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
    Clear();
  }
  ~Surface() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  bool ok() const { return bitmap_ != nullptr; }
  HDC dc() const { return dc_; }
  void Clear() {
    GdiFlush();
    for (int i = 0; bits_ && i < width_ * height_; ++i) static_cast<DWORD*>(bits_)[i] = 0xFFFFFF;
  }
  // 0xRRGGBB (GdiFlush first, once drawing is done).
  DWORD Pixel(int x, int y) const {
    return static_cast<const DWORD*>(bits_)[y * width_ + x] & 0xFFFFFF;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

TEST(LogoImage, DecodedOnceFileFreeDrawnWhereFitImagePlacesIt) {
  const int W = 441, H = 110;
  Surface surface(W, H);
  ASSERT_TRUE(surface.ok());
  HDC dc = surface.dc();
  auto pixel = [&](int x, int y) { return surface.Pixel(x, y); };
  auto clear = [&] { surface.Clear(); };
  const RECT area = {0, 0, W, H};

  // The PNG (600 x 50, one colour) from a copy that is deleted while loaded.
  wchar_t temp[MAX_PATH], copy[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  GetTempFileNameW(temp, L"lgo", 0, copy);
  std::wstring png = std::wstring(copy) + L".PNG";
  ASSERT_TRUE(MoveFileW(copy, png.c_str()));
  ASSERT_TRUE(CopyFileW(L"" CORVANE_UI_TEST_PNG, png.c_str(), FALSE));
  corvane::ui::CImageOperation logo;
  ASSERT_TRUE(logo.Load(png.c_str()));
  EXPECT_TRUE(DeleteFileW(png.c_str())) << "the PNG stays open after loading";
  clear();
  ASSERT_TRUE(logo.Draw(dc, area));
  ASSERT_TRUE(logo.Draw(dc, area));  // every paint draws again
  GdiFlush();
  // Full width, 441 * 50 / 600 = 36 rows high, at the top.
  EXPECT_EQ(pixel(220, 18), 0xC81E28u);  // (200, 30, 40) as 0xRRGGBB
  EXPECT_EQ(pixel(5, 30), 0xC81E28u);
  EXPECT_EQ(pixel(220, 60), 0xFFFFFFu);

  // The bitmap (400 x 240): the height limits, centred: 183 x 110 at x 129.
  corvane::ui::CImageOperation splash;
  ASSERT_TRUE(splash.Load(L"" CORVANE_UI_TEST_BMP));
  clear();
  ASSERT_TRUE(splash.Draw(dc, area));
  GdiFlush();
  int drawn = 0, outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= 129 && x < 129 + 183;
      if (pixel(x, y) != 0xFFFFFF) ++(inside ? drawn : outside);
    }
  EXPECT_GT(drawn, 183 * 110 / 2);
  EXPECT_EQ(outside, 0);

  // Nothing to draw: a missing file, or an image loaded again from one.
  EXPECT_FALSE(logo.Load(png.c_str()));
  clear();
  EXPECT_FALSE(logo.Draw(dc, area));
  corvane::ui::CImageOperation empty;
  EXPECT_FALSE(empty.Draw(dc, area));
  GdiFlush();
  EXPECT_EQ(pixel(220, 18), 0xFFFFFFu);

}

// Moved to a monitor of another scale: the dialog takes the suggested
// rectangle, every control its 96-DPI rectangle times the new scale, the
// template font at the new DPI, and the list's columns keep their share.
class ScaledDialog : public Dialog {
 public:
  ScaledDialog() : Dialog(IDD_KILL_PROCESS) {}
  std::vector<RECT> before, after;
  RECT suggested = {}, window = {};
  int columnBefore = 0, columnAfter = 0;
  LONG fontHeight = 0;
  UINT dpiAfter = 0;

 protected:
  std::vector<RECT> Controls() {
    std::vector<RECT> rects;
    for (HWND child = ::GetWindow(GetSafeHwnd(), GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      RECT r = {};
      ::GetWindowRect(child, &r);
      ::MapWindowPoints(nullptr, GetSafeHwnd(), reinterpret_cast<POINT*>(&r), 2);
      rects.push_back(r);
    }
    return rects;
  }
  BOOL OnInitDialog() override {
    ListView list(GetDlgItem(IDC_LIST_PROCESS));
    list.InsertColumn(0, L"PID", list.GetWidth() / 6);
    columnBefore = static_cast<int>(::SendMessageW(list.GetSafeHwnd(), LVM_GETCOLUMNWIDTH, 0, 0));
    before = Controls();
    ::GetWindowRect(GetSafeHwnd(), &suggested);
    suggested.right = suggested.left + 2 * (suggested.right - suggested.left);
    suggested.bottom = suggested.top + 2 * (suggested.bottom - suggested.top);
    ::SendMessageW(GetSafeHwnd(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    after = Controls();
    ::GetWindowRect(GetSafeHwnd(), &window);
    columnAfter = static_cast<int>(::SendMessageW(list.GetSafeHwnd(), LVM_GETCOLUMNWIDTH, 0, 0));
    LOGFONTW font = {};
    ::GetObjectW(reinterpret_cast<HFONT>(::SendMessageW(GetDlgItem(IDOK), WM_GETFONT, 0, 0)), sizeof font, &font);
    fontHeight = font.lfHeight;
    dpiAfter = Dpi();
    EndDialog(IDOK);
    return TRUE;
  }
};

TEST(DialogLayer, MovedToAnotherScaleLaysItselfOutAgain) {
  ScaledDialog dialog;
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.dpiAfter, 192u);
  EXPECT_TRUE(EqualRect(&dialog.window, &dialog.suggested));
  ASSERT_EQ(dialog.before.size(), dialog.after.size());
  ASSERT_FALSE(dialog.before.empty());
  for (size_t i = 0; i < dialog.before.size(); ++i) {
    const RECT& a = dialog.before[i];
    const RECT& b = dialog.after[i];
    EXPECT_LE(std::abs(b.left - 2 * a.left), 2) << "control " << i;
    EXPECT_LE(std::abs(b.top - 2 * a.top), 2) << "control " << i;
    EXPECT_LE(std::abs((b.right - b.left) - 2 * (a.right - a.left)), 2) << "control " << i;
    // (The list view's header and a combo box size themselves: none here.)
    EXPECT_LE(std::abs((b.bottom - b.top) - 2 * (a.bottom - a.top)), 2) << "control " << i;
  }
  EXPECT_EQ(dialog.columnAfter, 2 * dialog.columnBefore);
  EXPECT_EQ(dialog.fontHeight, -MulDiv(8, 192, 72)) << "the template's 8 points at 192 DPI";
}

// An image says the DPI it was made for: the demo's logo and splash are
// twice their 96-DPI size at 192 DPI, and are drawn from all their pixels at
// 200 %; an image that says nothing is taken at its natural size.
TEST(LogoImage, AnImageMadeForAHigherDpiStandsForASmallerOne) {
  corvane::ui::CImageOperation logo, splash, plain;
  ASSERT_TRUE(logo.Load(L"" CORVANE_UI_DEMO_LOGO));
  EXPECT_EQ(logo.DesignSize().cx, 240);
  EXPECT_EQ(logo.DesignSize().cy, 64);
  ASSERT_TRUE(splash.Load(L"" CORVANE_UI_TEST_BMP));
  EXPECT_EQ(splash.DesignSize().cx, 400);
  EXPECT_EQ(splash.DesignSize().cy, 240);
  ASSERT_TRUE(plain.Load(L"" CORVANE_UI_TEST_PNG));
  EXPECT_EQ(plain.DesignSize().cx, 600);
  EXPECT_EQ(plain.DesignSize().cy, 50);

  // At 200 % in a band of 882 x 222: 480 x 128, centred at the top.
  const int W = 882, H = 222;
  Surface surface(W, H);
  ASSERT_TRUE(surface.ok());
  const RECT area = {0, 0, W, H};
  ASSERT_TRUE(logo.Draw(surface.dc(), area, 192));
  GdiFlush();
  int left = W, right = -1, bottom = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (surface.Pixel(x, y) != 0xFFFFFF) {
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
  EXPECT_EQ(right - left + 1, 480);
  EXPECT_EQ(bottom + 1, 128);
  EXPECT_EQ(left, (W - 480) / 2);
}
