// A thin modal-dialog layer over the Win32 dialog manager.
//
// A dialog class derives from corvane::ui::Dialog, names its template in the
// program's resources and overrides the handlers it needs. DoModal runs the
// dialog with DialogBoxParamW; the dialog procedure finds the object through
// the window's user data and dispatches:
//   WM_INITDIALOG            OnInitDialog
//   WM_COMMAND IDOK          OnOK      (default: EndDialog(IDOK))
//   WM_COMMAND IDCANCEL      OnCancel  (default: EndDialog(IDCANCEL)); the
//                            caption's close box and Escape arrive here too
//   other WM_COMMAND         OnCommand
//   WM_NOTIFY                OnNotify
//   WM_DPICHANGED            laid out again, then OnDpiChanged
//   everything else          OnMessage
//
// Display scale: a dialog is laid out from its template at its monitor's
// DPI, before OnInitDialog: every control at its 96-DPI place and size (the
// template's dialog units in the template font at 96 DPI) times DPI / 96, so
// that a dialog at 150 % is exactly half as large again as at 100 %, whatever
// the font's hinting does (a font does not grow exactly with its point
// size). At 96 DPI the dialog manager's own layout is kept as it is. Moved to
// a monitor of another scale, the dialog takes the rectangle the system
// suggests, the template font at the new DPI and the layout for it; list-view
// columns keep their share of the list.
//
// Keyboard: the focus is always drawn (not only once a key was pressed).
// Control helpers wrap the few messages the installer's dialogs send. They
// may be called from a worker thread as well: every one is a SendMessage to
// the window, which the system hands to the dialog's own thread.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

namespace corvane::ui {

// Registers the common-control classes the dialogs use (list view, progress
// bar). Called by DoModal; harmless to repeat.
void InitCommonControlClasses();

// The plain message box: the application name as caption when none is given.
int MessageBox(HWND owner, const wchar_t* text, const wchar_t* caption = nullptr, UINT type = MB_OK);

// The application name used by the plain message box.
inline constexpr wchar_t kApplicationName[] = L"Corvane";

// True when the text's first strongly directional character reads right to
// left (Arabic, Hebrew).
bool IsRightToLeftText(const wchar_t* text);
// Right-to-left reading order for a window whose text reads so (a static's
// left alignment becomes right alignment), and back for one that does not.
void SetReadingOrder(HWND window, bool rightToLeft);

class Dialog {
 public:
  // `templateId` names a dialog template in the program's resources; `module`
  // null means the program itself.
  explicit Dialog(UINT templateId, HWND parent = nullptr, HINSTANCE module = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Shows the dialog and runs its modal loop. The value given to EndDialog,
  // or -1 when the dialog could not be created.
  INT_PTR DoModal();
  // Ends the modal loop with `result` (the window is destroyed by the
  // dialog manager once the current message has been handled).
  void EndDialog(INT_PTR result);

  HWND GetSafeHwnd() const { return hwnd_; }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(hwnd_, id); }
  // The DPI the dialog is laid out for.
  UINT Dpi() const { return dpi_; }

  // Placement. The templates have no position of their own (the dialog
  // manager would put them at the top-left corner of the screen): a dialog
  // a person sees opens in the middle of the work area of the monitor it
  // starts on (its owner's, when it has one), as modal dialogs do everywhere.
  // CentreWhenOpened (before DoModal) does that right after OnInitDialog;
  // a dialog that must place other windows relative to itself calls
  // CentreOnWorkArea from its OnInitDialog instead.
  void CentreWhenOpened() { centreWhenOpened_ = true; }
  void CentreOnWorkArea();

  // --- Control helpers -------------------------------------------------------
  // Texts set here take the reading order of their language: an Arabic text
  // reads right to left (SetReadingOrder).
  void SetWindowText(const wchar_t* text);
  void SetDlgItemText(int id, const wchar_t* text);
  std::wstring GetDlgItemText(int id) const;
  void ShowDlgItem(int id, bool show);
  void EnableDlgItem(int id, bool enable);
  bool IsDlgItemVisible(int id) const;
  bool IsDlgItemEnabled(int id) const;

  // --- Keyboard ----------------------------------------------------------------
  // Makes button `id` the default button (Enter presses it) and gives it the
  // focus. From any thread.
  void SetDefaultButton(int id);
  // The push buttons that share a row take the Tab order of the reading
  // order: left to right, or right to left for a language read so.
  void ArrangeButtonsInReadingOrder(bool rightToLeft);

 protected:
  // Return TRUE to let the dialog manager focus the first tab stop.
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // A command other than IDOK and IDCANCEL. true when handled.
  virtual bool OnCommand(WORD /*id*/, WORD /*code*/, HWND /*control*/) { return false; }
  // A control's notification; set *result for notifications that want one.
  virtual bool OnNotify(NMHDR* /*header*/, LRESULT* /*result*/) { return false; }
  // Any other message. true when handled; *result then becomes the dialog
  // procedure's answer (the message result is set with DWLP_MSGRESULT for
  // messages that need one).
  virtual bool OnMessage(UINT /*message*/, WPARAM /*wParam*/, LPARAM /*lParam*/, INT_PTR* /*result*/) {
    return false;
  }
  // After the dialog was laid out for another DPI: what the dialog places or
  // draws in pixels itself (icons, images) follows.
  virtual void OnDpiChanged(UINT /*oldDpi*/, UINT /*newDpi*/) {}

 private:
  struct Layout;
  void PrepareLayout();
  void LayOut(UINT dpi, const RECT* windowRect);
  void ChangeDpi(UINT dpi, const RECT& suggested);

  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);

  UINT templateId_;
  HWND parent_;
  HINSTANCE module_;
  HWND hwnd_ = nullptr;
  bool centreWhenOpened_ = false;
  std::unique_ptr<Layout> layout_;  // the template's geometry, read at WM_INITDIALOG
  UINT dpi_ = 96;
  HFONT font_ = nullptr;  // the template font made for a new DPI (the dialog manager owns the first)
};

// A list view in report view.
class ListView {
 public:
  explicit ListView(HWND hwnd = nullptr) : hwnd_(hwnd) {}
  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  HWND GetSafeHwnd() const { return hwnd_; }

  void SetExtendedStyle(DWORD style);
  // Inserts column `index`; -1 when it failed.
  int InsertColumn(int index, const wchar_t* heading, int width, int format = LVCFMT_LEFT);
  // Inserts an item at `index` with the first column's text; its index or -1.
  int InsertItem(int index, const wchar_t* text);
  bool SetItemText(int item, int subItem, const wchar_t* text);
  std::wstring GetItemText(int item, int subItem) const;
  bool DeleteAllItems();
  int GetItemCount() const;
  // Width of the list window in pixels.
  int GetWidth() const;

 private:
  HWND hwnd_;
};

// A drop-down list box whose items carry a value each.
class ComboBox {
 public:
  explicit ComboBox(HWND hwnd = nullptr) : hwnd_(hwnd) {}
  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  HWND GetSafeHwnd() const { return hwnd_; }

  // Appends an item; its index or a negative value.
  int AddString(const wchar_t* text);
  bool SetItemData(int index, DWORD_PTR data);
  DWORD_PTR GetItemData(int index) const;
  int GetCount() const;
  // The selected index, or -1 (CB_ERR) when nothing is selected.
  int GetCurSel() const;
  int SetCurSel(int index);
  void ResetContent();

 private:
  HWND hwnd_;
};

// A progress bar.
class ProgressBar {
 public:
  explicit ProgressBar(HWND hwnd = nullptr) : hwnd_(hwnd) {}
  void Attach(HWND hwnd) { hwnd_ = hwnd; }
  HWND GetSafeHwnd() const { return hwnd_; }

  void SetRange(int lower, int upper);
  void SetPos(int position);
  int GetPos() const;

 private:
  HWND hwnd_;
};

}  // namespace corvane::ui
