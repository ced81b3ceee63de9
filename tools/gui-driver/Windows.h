// What the driver does to the windows of other processes, through the
// Win32 API only: finding top-level windows, reading texts, states, list
// views and combo boxes, and acting as a person would (buttons, keys,
// combo-box choices, closing), plus screenshots. Every message to another
// process is sent with a time limit, so a hung program cannot hang the driver.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace corvane::gui {

// Which top-level window: every given field must match.
struct WindowFilter {
  std::wstring title;       // exact title
  std::wstring prefix;      // title starts with this
  std::wstring className;   // exact class name, e.g. #32770
  bool byTitle = false, byPrefix = false, byClass = false;
  DWORD pid = 0;            // 0: any process
  HWND owner = nullptr;     // nullptr: any owner
  bool unowned = false;     // owner=none: only windows without an owner
};

// The first visible top-level window (in Z order) that matches; nullptr if none.
HWND FindTopWindow(const WindowFilter& filter);

// 0x0001002A "Title" (#32770): for messages.
std::wstring DescribeWindow(HWND window);

// A child control by id: a direct child first, then any descendant
// (controls of a page inside a dialog). nullptr when there is none.
HWND FindControl(HWND parent, int id);

// The direct children in Z order (tab order in a dialog).
std::vector<HWND> ChildWindows(HWND parent);

bool ReadText(HWND window, std::wstring& text, std::wstring& error);
std::wstring ClassOf(HWND window);

// Column headers and every item with its sub-item texts. Texts are read
// through buffers in the list view's process; both processes must have the
// same word size (the installer and the driver are 32-bit).
bool ReadListView(HWND list, std::vector<std::wstring>& header, std::vector<std::vector<std::wstring>>& rows,
                  std::wstring& error);

bool ReadComboBox(HWND combo, std::vector<std::wstring>& items, int& selected, std::wstring& error);

// CB_SETCURSEL, then CBN_SELCHANGE to the parent as a selection by the user
// would send it.
bool SelectComboItem(HWND combo, int index, std::wstring& error);

// A posted BM_CLICK (a click that opens a modal window does not block the
// driver). Refused for a hidden or disabled button, which a person cannot press.
bool ClickButton(HWND button, std::wstring& error);

// A key press (WM_KEYDOWN, WM_KEYUP) posted to the window; the program's
// message loop turns it into characters or dialog commands (Enter, Escape).
bool PressKey(HWND window, UINT virtualKey, std::wstring& error);
// A key press as the keyboard gives it: to the control that has the focus
// in the window's thread; when none has it, to the active window as a
// system key (WM_SYSKEYDOWN), which a dialog does not take as Enter or
// Escape, as on Windows.
bool PressKeyAtFocus(HWND window, UINT virtualKey, std::wstring& error);
// The window of `window`'s thread that has the keyboard focus (nullptr when
// none has it).
HWND FocusedWindow(HWND window);

// The accessible name a screen reader says for the window (Microsoft Active
// Accessibility's name of its client object); empty when it has none.
bool AccessibleName(HWND window, std::wstring& name, std::wstring& error);

// Whether the window's text fits it when drawn in `font`: a static's text
// wrapped at its width no taller than it (and no word wider), a button's or
// combo box's text on one line within it, with room for the frame. `why`
// gives the sizes when it does not fit.
bool TextFits(HWND window, HFONT font, bool& fits, std::wstring& why, std::wstring& error);

// Characters posted as WM_CHAR, as typing into an edit control gives them.
bool TypeText(HWND window, const std::wstring& text, std::wstring& error);

// WM_CLOSE posted, what the close box of the title bar sends.
bool CloseWindow(HWND window, std::wstring& error);

// The window brought to the top and its rectangle on the screen saved as
// PNG (parent folders are made).
bool SaveScreenshot(HWND window, const std::wstring& path, int& width, int& height, std::wstring& error);

}  // namespace corvane::gui
