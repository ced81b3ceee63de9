// The language dialog: before the wizard of an interactive installation the
// user picks one of the fourteen languages. Every change of the selection
// makes that language's string tables active at once (the package parser's
// GetInstallCfgFile, which also writes the language marker file) and
// relabels the dialog in it; OK keeps the last choice, Cancel ends the
// installer (the caller's part). While the dialog opens, the splash bitmap
// is shown over it (SplashWnd.h), if the "Splash" setting allows.
//
// Start-up runs it modally with no parent:
//   CSelectLangDlg dialog;
//   if (dialog.DoModal() != IDOK) { /* remove the working directory, end with 0 */ }
#pragma once

#include <windows.h>

#include "ui/Dialog.h"

class CSelectLangDlg : public corvane::ui::Dialog {
 public:
  struct Language {
    const wchar_t* name;  // as shown, in every interface language
    LANGID id;
  };
  static constexpr int kLanguageCount = 14;
  // The languages in list order.
  static const Language kLanguages[kLanguageCount];
  // The list index the dialog opens on for the system's default language:
  // the entry of exactly that LANGID, English (index 1) for any other.
  static int InitialIndex(LANGID systemDefault);
  // How long the splash stays, in milliseconds.
  static constexpr UINT kSplashMilliseconds = 3000;

  explicit CSelectLangDlg(HWND parent = nullptr);
  ~CSelectLangDlg() override;

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

 private:
  // Caption, label and both buttons from the active string table.
  void SetTexts();
  void RemoveMessageFilter();
  static LRESULT CALLBACK MessageFilter(int code, WPARAM wParam, LPARAM lParam);

  HHOOK filter_ = nullptr;
};
