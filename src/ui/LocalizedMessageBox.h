// The message box of every question the installer asks: the system's message
// box with its buttons relabelled in the active language, OK and Yes with the
// string table's IDS_OK text, Cancel and No with its IDS_CANCEL text.
#pragma once

#include <windows.h>

namespace corvane {

// MessageBoxW(owner, text, caption, style) with the relabelled buttons; the
// button pressed (IDYES, IDNO, IDOK, IDCANCEL ...) as MessageBoxW returns it.
// A button whose text is missing from the table keeps the system's label.
int ShowLocalizedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style);

}  // namespace corvane
