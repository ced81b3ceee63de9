#include "ui/Dialog.h"

#include <commctrl.h>

#include <cwchar>
#include <vector>

#include "util/SystemLibrary.h"

namespace corvane::ui {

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
      const BOOL focus = OnInitDialog();
      if (centreWhenOpened_) CentreOnWorkArea();
      return focus;
    }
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
