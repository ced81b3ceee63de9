#include "ui/Dialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <vector>

#include "ui/Dpi.h"
#include "util/SystemLibrary.h"

namespace corvane::ui {

// --- Layout -------------------------------------------------------------------

// A dialog template's geometry: the dialog's and each control's rectangle in
// dialog units, and the font that gives dialog units their size.
struct Dialog::Layout {
  struct Box {
    short x = 0, y = 0, cx = 0, cy = 0;
  };
  Box dialog;
  std::vector<Box> items;
  WORD pointSize = 0, weight = FW_NORMAL;
  BYTE italic = 0;
  std::wstring face;
  std::vector<HWND> controls;  // the controls made from the items, in template order
  int baseX = 0, baseY = 0;    // the dialog base units at 96 DPI

  // Reads a DLGTEMPLATEEX or DLGTEMPLATE. False for a template without a
  // font of its own (it is laid out in the system font) or one that cannot
  // be read.
  bool Read(const BYTE* data, size_t size);
  // The template font at `dpi`; the caller deletes it.
  HFONT MakeFont(UINT dpi) const;
  // The base units the dialog manager gets from the font at 96 DPI: the
  // font's height and the rounded average width of the 52 Latin letters.
  bool MeasureBaseUnits();
  // Control `index`'s rectangle (or the client area's, index -1) at `dpi`.
  RECT Rect(int index, UINT dpi) const;
};

namespace {

class TemplateReader {
 public:
  TemplateReader(const BYTE* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  template <class T>
  T Read() {
    T value{};
    if (at_ + sizeof(T) > size_) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }
  std::wstring String() {
    std::wstring text;
    for (WORD c = Read<WORD>(); ok_ && c; c = Read<WORD>()) text.push_back(static_cast<wchar_t>(c));
    return text;
  }
  // A name or an ordinal (menu, class, title).
  void SkipNameOrOrdinal() {
    const WORD first = Read<WORD>();
    if (first == 0xFFFF)
      Read<WORD>();
    else if (first != 0)
      for (WORD c = Read<WORD>(); ok_ && c; c = Read<WORD>()) {
      }
  }
  void Skip(size_t bytes) {
    if (at_ + bytes > size_) ok_ = false;
    at_ += bytes;
  }
  void AlignToDword() { at_ = (at_ + 3) & ~static_cast<size_t>(3); }

 private:
  const BYTE* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

bool Dialog::Layout::Read(const BYTE* data, size_t size) {
  TemplateReader in(data, size);
  const bool extended = size >= 4 && data[0] == 1 && data[1] == 0 && data[2] == 0xFF && data[3] == 0xFF;
  DWORD style = 0;
  WORD count = 0;
  if (extended) {
    in.Skip(4 + 4 + 4);  // version and signature, help id, extended style
    style = in.Read<DWORD>();
  } else {
    style = in.Read<DWORD>();
    in.Skip(4);  // extended style
  }
  count = in.Read<WORD>();
  dialog = {in.Read<short>(), in.Read<short>(), in.Read<short>(), in.Read<short>()};
  in.SkipNameOrOrdinal();  // menu
  in.SkipNameOrOrdinal();  // class
  in.String();             // title
  if (!(style & DS_SETFONT)) return false;
  pointSize = in.Read<WORD>();
  if (extended) {
    weight = in.Read<WORD>();
    italic = in.Read<BYTE>();
    in.Read<BYTE>();  // character set: the dialog manager asks for the default one
  }
  face = in.String();
  for (WORD i = 0; i < count && in.ok(); ++i) {
    in.AlignToDword();
    in.Skip(extended ? 12 : 8);  // (help id,) extended style, style; or style, extended style
    Box box = {in.Read<short>(), in.Read<short>(), in.Read<short>(), in.Read<short>()};
    in.Skip(extended ? 4 : 2);  // id
    in.SkipNameOrOrdinal();     // class
    in.SkipNameOrOrdinal();     // title
    in.Skip(in.Read<WORD>());   // creation data
    items.push_back(box);
  }
  return in.ok() && items.size() == count && pointSize > 0 && !face.empty();
}

HFONT Dialog::Layout::MakeFont(UINT dpi) const {
  return ::CreateFontW(-::MulDiv(pointSize, static_cast<int>(dpi), 72), 0, 0, 0, weight, italic, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_DONTCARE,
                       face.c_str());
}

bool Dialog::Layout::MeasureBaseUnits() {
  HFONT font = MakeFont(kDefaultDpi);
  HDC dc = ::CreateCompatibleDC(nullptr);
  bool measured = false;
  if (font && dc) {
    HGDIOBJ old = ::SelectObject(dc, font);
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    TEXTMETRICW metrics = {};
    SIZE extent = {};
    if (::GetTextMetricsW(dc, &metrics) && ::GetTextExtentPoint32W(dc, kLetters, 52, &extent)) {
      baseX = (extent.cx / 26 + 1) / 2;
      baseY = metrics.tmHeight;
      measured = baseX > 0 && baseY > 0;
    }
    ::SelectObject(dc, old);
  }
  if (dc) ::DeleteDC(dc);
  if (font) ::DeleteObject(font);
  return measured;
}

RECT Dialog::Layout::Rect(int index, UINT dpi) const {
  const Box& box = index < 0 ? dialog : items[static_cast<size_t>(index)];
  // The dialog manager's own mapping at 96 DPI (a position and a size each
  // rounded on their own), then both edges scaled, so that neighbours that
  // touch at 96 DPI still touch.
  const int x = index < 0 ? 0 : ::MulDiv(box.x, baseX, 4), y = index < 0 ? 0 : ::MulDiv(box.y, baseY, 8);
  const int w = ::MulDiv(box.cx, baseX, 4), h = ::MulDiv(box.cy, baseY, 8);
  return {ScaleForDpi(x, dpi), ScaleForDpi(y, dpi), ScaleForDpi(x + w, dpi), ScaleForDpi(y + h, dpi)};
}

void InitCommonControlClasses() {
  // comctl32 is loaded here, not imported: the loader resolves a program's
  // imports (and theirs: version 6 imports uxtheme) before the program's
  // first instruction, when the program's own folder is still searched. By
  // name, so that the manifest's activation context picks version 6; the
  // search is restricted to the system directory by then.
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  static const InitFn init =
      corvane::GetTypedProcAddress<InitFn>(::LoadLibraryW(L"comctl32.dll"), "InitCommonControlsEx");
  INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  if (init) init(&classes);
}

int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  return ::MessageBoxW(owner, text ? text : L"", caption ? caption : kApplicationName, type);
}

// --- Dialog -------------------------------------------------------------------

Dialog::Dialog(UINT templateId, HWND parent, HINSTANCE module)
    : templateId_(templateId), parent_(parent), module_(module ? module : ::GetModuleHandleW(nullptr)) {}

Dialog::~Dialog() {
  // A dialog object normally outlives its window (DoModal returns after the
  // window is gone); should it not, the window must not call into a
  // destroyed object.
  if (hwnd_) ::SetWindowLongPtrW(hwnd_, DWLP_USER, 0);
  if (font_) ::DeleteObject(font_);
}

void Dialog::LayOut(UINT dpi, const RECT* windowRect) {
  if (!layout_) return;
  for (size_t i = 0; i < layout_->controls.size(); ++i) {
    const RECT r = layout_->Rect(static_cast<int>(i), dpi);
    // A control of no size in the template sizes itself (an icon takes its
    // image's size for the DPI): only its place is scaled.
    const Layout::Box& box = layout_->items[i];
    const UINT keepSize = box.cx == 0 || box.cy == 0 ? SWP_NOSIZE : 0;
    ::SetWindowPos(layout_->controls[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | keepSize);
  }
  if (windowRect) {
    ::SetWindowPos(hwnd_, nullptr, windowRect->left, windowRect->top, windowRect->right - windowRect->left,
                   windowRect->bottom - windowRect->top, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    const RECT frame = WindowRectForClient(layout_->Rect(-1, dpi), static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_STYLE)),
                                           static_cast<DWORD>(::GetWindowLongW(hwnd_, GWL_EXSTYLE)), dpi);
    ::SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Dialog::ChangeDpi(UINT dpi, const RECT& suggested) {
  const UINT old = dpi_;
  if (dpi == 0 || dpi == old) return;
  dpi_ = dpi;
  if (layout_) {
    if (HFONT font = layout_->MakeFont(dpi)) {
      for (HWND control : layout_->controls) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      if (font_) ::DeleteObject(font_);
      font_ = font;
    }
  }
  LayOut(dpi, &suggested);
  // List-view columns keep their share of the list.
  for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[32] = {};
    ::GetClassNameW(child, className, 32);
    if (_wcsicmp(className, WC_LISTVIEWW) != 0) continue;
    HWND header = reinterpret_cast<HWND>(::SendMessageW(child, LVM_GETHEADER, 0, 0));
    const int columns = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    for (int c = 0; c < columns; ++c) {
      const int width = static_cast<int>(::SendMessageW(child, LVM_GETCOLUMNWIDTH, c, 0));
      ::SendMessageW(child, LVM_SETCOLUMNWIDTH, c, ::MulDiv(width, static_cast<int>(dpi), static_cast<int>(old)));
    }
  }
  OnDpiChanged(old, dpi);
  ::InvalidateRect(hwnd_, nullptr, TRUE);
}

INT_PTR Dialog::DoModal() {
  InitCommonControlClasses();
  INT_PTR result = ::DialogBoxParamW(module_, MAKEINTRESOURCEW(templateId_), parent_, &Dialog::DialogProc,
                                     reinterpret_cast<LPARAM>(this));
  hwnd_ = nullptr;
  return result;
}

void Dialog::EndDialog(INT_PTR result) {
  if (hwnd_) ::EndDialog(hwnd_, result);
}

INT_PTR CALLBACK Dialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->hwnd_ = hwnd;
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (!self) return FALSE;  // messages before WM_INITDIALOG (WM_SETFONT, ...)
  INT_PTR result = self->Dispatch(message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->hwnd_ = nullptr;
  }
  return result;
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      PrepareLayout();
      const BOOL focus = OnInitDialog();
      if (centreWhenOpened_) CentreOnWorkArea();
      // The focus is drawn from the start (the system would hide it until
      // a key is pressed): posted, so that it comes after the dialog
      // manager has set the window's first state.
      ::PostMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      return focus;
    }
    case WM_DPICHANGED:
      ChangeDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return TRUE;
    case WM_COMMAND: {
      WORD id = LOWORD(wParam), code = HIWORD(wParam);
      HWND control = reinterpret_cast<HWND>(lParam);
      // Buttons send BN_CLICKED (0); Enter and Escape arrive from the dialog
      // manager with code 0 and no control, menus and accelerators with 0 or 1.
      if (id == IDOK && code <= 1) {
        OnOK();
        return TRUE;
      }
      if (id == IDCANCEL && code <= 1) {
        OnCancel();
        return TRUE;
      }
      return OnCommand(id, code, control) ? TRUE : FALSE;
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (!OnNotify(reinterpret_cast<NMHDR*>(lParam), &result)) return FALSE;
      ::SetWindowLongPtrW(hwnd_, DWLP_MSGRESULT, result);
      return TRUE;
    }
    default: {
      INT_PTR result = FALSE;
      return OnMessage(message, wParam, lParam, &result) ? result : FALSE;
    }
  }
}

void Dialog::PrepareLayout() {
  dpi_ = WindowDpi(hwnd_);
  // Windows 10 would scale a per-monitor dialog on a DPI change itself,
  // from its font; this layer does it from the template (ChangeDpi).
  using SetBehaviorFn = BOOL(WINAPI*)(HWND, int, int);
  static const SetBehaviorFn setBehavior =
      corvane::SystemFunction<SetBehaviorFn>(L"user32.dll", "SetDialogDpiChangeBehavior");
  if (setBehavior) setBehavior(hwnd_, kDialogDpiChangeDisableAll, kDialogDpiChangeDisableAll);

  auto layout = std::make_unique<Layout>();
  HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(templateId_), RT_DIALOG);
  HGLOBAL loaded = found ? ::LoadResource(module_, found) : nullptr;
  const BYTE* data = loaded ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
  if (!data || !layout->Read(data, ::SizeofResource(module_, found)) || !layout->MeasureBaseUnits()) return;
  // The dialog manager made the controls in template order, each below the
  // last: at WM_INITDIALOG they are the dialog's children in Z order.
  for (HWND child = ::GetWindow(hwnd_, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
    layout->controls.push_back(child);
  if (layout->controls.size() != layout->items.size()) return;
  layout_ = std::move(layout);
  if (dpi_ != kDefaultDpi) LayOut(dpi_, nullptr);
}

void Dialog::CentreOnWorkArea() {
  HWND hwnd = hwnd_;
  RECT rect = {};
  if (!hwnd || !::GetWindowRect(hwnd, &rect)) return;
  // The monitor the dialog starts on: its owner's when it has one (an owned
  // dialog is placed relative to the owner's client area at first), its own
  // otherwise; the nearest one for a window of no size or off every screen.
  HWND owner = ::GetWindow(hwnd, GW_OWNER);
  RECT work = {};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  HMONITOR handle = ::MonitorFromWindow(owner ? owner : hwnd, MONITOR_DEFAULTTONEAREST);
  if (!handle || !::GetMonitorInfoW(handle, &monitor)) {
    if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return;
  } else {
    work = monitor.rcWork;
  }
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int x = work.left + ((work.right - work.left) - width) / 2;
  int y = work.top + ((work.bottom - work.top) - height) / 2;
  // A dialog larger than the work area keeps its caption on the screen.
  if (x < work.left) x = work.left;
  if (y < work.top) y = work.top;
  ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsRightToLeftText(const wchar_t* text) {
  if (!text || !*text) return false;
  const int length = static_cast<int>(wcslen(text));
  std::vector<WORD> types(static_cast<size_t>(length));
  if (!::GetStringTypeW(CT_CTYPE2, text, length, types.data())) return false;
  for (WORD type : types) {
    if (type == C2_RIGHTTOLEFT) return true;
    if (type == C2_LEFTTORIGHT) return false;
  }
  return false;
}

void SetReadingOrder(HWND window, bool rightToLeft) {
  if (!window) return;
  // Marks a static whose left alignment was turned to the right, so that a
  // later left-to-right text turns it back.
  static const wchar_t kTurnedRight[] = L"CorvaneTurnedRight";
  LONG_PTR exStyle = ::GetWindowLongPtrW(window, GWL_EXSTYLE);
  LONG_PTR newExStyle = rightToLeft ? (exStyle | WS_EX_RTLREADING) : (exStyle & ~static_cast<LONG_PTR>(WS_EX_RTLREADING));
  if (newExStyle != exStyle) ::SetWindowLongPtrW(window, GWL_EXSTYLE, newExStyle);

  wchar_t className[16] = {};
  ::GetClassNameW(window, className, 16);
  if (_wcsicmp(className, L"Static") == 0) {
    LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    const LONG_PTR type = style & SS_TYPEMASK;
    if (rightToLeft && type == SS_LEFT) {
      ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_RIGHT);
      ::SetPropW(window, kTurnedRight, reinterpret_cast<HANDLE>(1));
    } else if (!rightToLeft && type == SS_RIGHT && ::RemovePropW(window, kTurnedRight)) {
      ::SetWindowLongPtrW(window, GWL_STYLE, (style & ~static_cast<LONG_PTR>(SS_TYPEMASK)) | SS_LEFT);
    }
  }
  ::InvalidateRect(window, nullptr, TRUE);
}

void Dialog::SetWindowText(const wchar_t* text) {
  SetReadingOrder(hwnd_, IsRightToLeftText(text));
  ::SetWindowTextW(hwnd_, text ? text : L"");
}

void Dialog::SetDlgItemText(int id, const wchar_t* text) {
  SetReadingOrder(GetDlgItem(id), IsRightToLeftText(text));
  ::SetDlgItemTextW(hwnd_, id, text ? text : L"");
}

std::wstring Dialog::GetDlgItemText(int id) const {
  HWND item = GetDlgItem(id);
  int length = item ? ::GetWindowTextLengthW(item) : 0;
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = item ? ::GetWindowTextW(item, &text[0], length + 1) : 0;
  text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
  return text;
}

void Dialog::ShowDlgItem(int id, bool show) {
  if (HWND item = GetDlgItem(id)) ::ShowWindow(item, show ? SW_SHOW : SW_HIDE);
}

void Dialog::EnableDlgItem(int id, bool enable) {
  if (HWND item = GetDlgItem(id)) ::EnableWindow(item, enable ? TRUE : FALSE);
}

bool Dialog::IsDlgItemVisible(int id) const {
  HWND item = GetDlgItem(id);
  return item && (::GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE);
}

bool Dialog::IsDlgItemEnabled(int id) const {
  HWND item = GetDlgItem(id);
  return item && ::IsWindowEnabled(item);
}

void Dialog::SetDefaultButton(int id) {
  HWND button = GetDlgItem(id);
  if (!button) return;
  ::SendMessageW(hwnd_, DM_SETDEFID, static_cast<WPARAM>(id), 0);
  // The dialog manager's own way to move the focus: the default-button
  // frame follows it.
  ::SendMessageW(hwnd_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

void Dialog::ArrangeButtonsInReadingOrder(bool rightToLeft) {
  struct Button {
    HWND hwnd;
    RECT rect;
  };
  std::vector<Button> buttons;
  HWND before = nullptr;  // the window above the first button
  for (HWND child = ::GetWindow(hwnd_, GW_CHILD), previous = nullptr; child;
       previous = child, child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const LONG type = ::GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (_wcsicmp(className, L"Button") != 0 || (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON)) continue;
    if (buttons.empty()) before = previous;
    RECT rect = {};
    ::GetWindowRect(child, &rect);
    buttons.push_back({child, rect});
  }
  if (buttons.size() < 2) return;
  // Rows from top to bottom (buttons whose tops lie within half a button's
  // height share a row), each read in the language's direction.
  std::stable_sort(buttons.begin(), buttons.end(), [rightToLeft](const Button& a, const Button& b) {
    const int tolerance = (a.rect.bottom - a.rect.top) / 2;
    if (a.rect.top + tolerance < b.rect.top) return true;
    if (b.rect.top + tolerance < a.rect.top) return false;
    return rightToLeft ? a.rect.left > b.rect.left : a.rect.left < b.rect.left;
  });
  HWND after = before ? before : HWND_TOP;
  for (const Button& button : buttons) {
    ::SetWindowPos(button.hwnd, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    after = button.hwnd;
  }
}

// --- ListView -----------------------------------------------------------------

void ListView::SetExtendedStyle(DWORD style) {
  ::SendMessageW(hwnd_, LVM_SETEXTENDEDLISTVIEWSTYLE, style, style);
}

int ListView::InsertColumn(int index, const wchar_t* heading, int width, int format) {
  LVCOLUMNW column = {};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = format;
  column.cx = width;
  column.pszText = const_cast<wchar_t*>(heading ? heading : L"");
  column.iSubItem = index;
  return static_cast<int>(::SendMessageW(hwnd_, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column)));
}

int ListView::InsertItem(int index, const wchar_t* text) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  item.pszText = const_cast<wchar_t*>(text ? text : L"");
  return static_cast<int>(::SendMessageW(hwnd_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool ListView::SetItemText(int index, int subItem, const wchar_t* text) {
  LVITEMW item = {};
  item.iSubItem = subItem;
  item.pszText = const_cast<wchar_t*>(text ? text : L"");
  return ::SendMessageW(hwnd_, LVM_SETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item)) != 0;
}

std::wstring ListView::GetItemText(int index, int subItem) const {
  wchar_t buffer[1024] = {};
  LVITEMW item = {};
  item.iSubItem = subItem;
  item.pszText = buffer;
  item.cchTextMax = static_cast<int>(sizeof buffer / sizeof buffer[0]);
  LRESULT n = ::SendMessageW(hwnd_, LVM_GETITEMTEXTW, index, reinterpret_cast<LPARAM>(&item));
  return std::wstring(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

bool ListView::DeleteAllItems() { return ::SendMessageW(hwnd_, LVM_DELETEALLITEMS, 0, 0) != 0; }

int ListView::GetItemCount() const { return static_cast<int>(::SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0)); }

int ListView::GetWidth() const {
  RECT rect = {};
  ::GetWindowRect(hwnd_, &rect);
  return rect.right - rect.left;
}

// --- ComboBox -----------------------------------------------------------------

int ComboBox::AddString(const wchar_t* text) {
  return static_cast<int>(::SendMessageW(hwnd_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text ? text : L"")));
}

bool ComboBox::SetItemData(int index, DWORD_PTR data) {
  return ::SendMessageW(hwnd_, CB_SETITEMDATA, index, static_cast<LPARAM>(data)) != CB_ERR;
}

DWORD_PTR ComboBox::GetItemData(int index) const {
  return static_cast<DWORD_PTR>(::SendMessageW(hwnd_, CB_GETITEMDATA, index, 0));
}

int ComboBox::GetCount() const { return static_cast<int>(::SendMessageW(hwnd_, CB_GETCOUNT, 0, 0)); }

int ComboBox::GetCurSel() const { return static_cast<int>(::SendMessageW(hwnd_, CB_GETCURSEL, 0, 0)); }

int ComboBox::SetCurSel(int index) { return static_cast<int>(::SendMessageW(hwnd_, CB_SETCURSEL, index, 0)); }

void ComboBox::ResetContent() { ::SendMessageW(hwnd_, CB_RESETCONTENT, 0, 0); }

// --- ProgressBar --------------------------------------------------------------

void ProgressBar::SetRange(int lower, int upper) { ::SendMessageW(hwnd_, PBM_SETRANGE32, lower, upper); }

void ProgressBar::SetPos(int position) { ::SendMessageW(hwnd_, PBM_SETPOS, position, 0); }

int ProgressBar::GetPos() const { return static_cast<int>(::SendMessageW(hwnd_, PBM_GETPOS, 0, 0)); }

}  // namespace corvane::ui
