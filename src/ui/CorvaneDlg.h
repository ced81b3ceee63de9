// The wizard: the one window of the installer. Install (mode 1) or Uninstall
// (mode 3) starts a worker thread that runs the engine and reports progress
// back through the CProgressObserver base; in silent mode the dialog is never
// seen, starts the worker at once and ends by itself.
//
// Cancel while an installation runs asks the engine to stop: it undoes what
// it did and the run ends as cancelled (1602). A removal cannot stop
// half-way: Cancel, the close box and Escape are refused while it runs (the
// Cancel button and the close box are disabled, a cancel that arrives anyway
// is logged and ignored). The dialog ends only on the UI thread, after the
// worker thread has ended: the worker reports its end with a posted message,
// never by ending the dialog itself.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/PackageExecutor.h"
#include "ui/Dialog.h"
#include "ui/ImageOperation.h"
#include "ui/TrayIcon.h"

class CCorvaneDlg : public corvane::ui::Dialog, public CProgressObserver {
 public:
  // `installMode` kModeInstall or kModeUninstall (base/InstallMode.h);
  // `silent` 0 or 1.
  CCorvaneDlg(int installMode, int silent, HWND parent = nullptr);
  ~CCorvaneDlg() override;

  // CProgressObserver (worker thread): moves the progress bar; asks the user
  // with the kill dialog and with a message box; shows a stage's tip; tells
  // whether the user pressed Cancel.
  int OnProgress(int percent) override;
  bool MayClosePrograms(const std::vector<HoldingProcess>& shown, const std::function<void()>& closeThem) override;
  bool MayRemoveOlderProduct() override;
  void OnStage(const wchar_t* textKey) override;
  bool StopRequested() override { return stopRequested_.load(); }

  // What happened, as the process exit code (util/ExitCodes.h): success,
  // restart needed, cancelled, failed, or no administrator rights.
  int GetExitCode() const { return exitCode_; }
  // 1 after a successful installation.
  int InstallSucceeded() const { return _bInstallSucceeded; }

  // The worker thread's body (argument: the dialog).
  static unsigned __stdcall InstallThreadProc(void* dialog);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnCommand(WORD id, WORD code, HWND control) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

  // The routines of the worker thread. Each returns its result; they set the
  // exit code as they go.
  int Install();
  int Uninstall();

  // The engine's older-product phase before installing, and what the wizard
  // makes of its end. True to go on with the installation; false ends the
  // install routine (the wizard is ready for another attempt, or stays as it
  // is when the removal could not start).
  virtual bool RemoveOlderProducts(CPackageExecutor& engine);

  // A question of the wizard in the active language (worker thread).
  virtual int AskUser(const wchar_t* text, const wchar_t* caption, UINT style);
  // After a refused or failed older-product removal: Install is enabled again.
  void ReadyAgain();

  // The tip also names the progress bar below it for screen readers.
  void SetTip(const std::wstring& text);
  void OnDpiChanged(UINT oldDpi, UINT newDpi) override;

 private:
  void OnBtnInstall(const char* logText);
  void StartWorker();
  void OnWorkerFinished(WPARAM endRequest);
  void OnPaint();
  void OnDestroy();
  void ShowAboutBox();
  void AllowCancel(bool allow);
  void ShowResultBalloon(const std::wstring& text, const wchar_t* title);
  // The window's icons from the package's icon file, in the sizes of the
  // dialog's DPI.
  void LoadIcons(UINT dpi);

  HICON _hIcon = nullptr;       // caption, task switcher
  HICON smallIcon_ = nullptr;   // caption bar, task bar, tray
  int _nInstallMode;
  int _bSilent;
  int _bInstallSucceeded = 0;
  int _bThreadStarted = 0;
  corvane::ui::ProgressBar _progress;
  corvane::ui::CImageOperation logo_;
  std::unique_ptr<corvane::CTrayIcon> _trayIcon;

  HANDLE worker_ = nullptr;     // the worker thread while it runs
  std::atomic<bool> stopRequested_{false};  // Cancel pressed while an installation runs
  volatile LONG endRequest_ = 0;  // how the worker asks the dialog to end
  bool finished_ = false;       // the result is shown (Finish only)
  bool keptOutOfSight_ = false;  // silent, or hidden by the tables: never focused
  std::atomic<bool> neverShown_{false};  // a silent run: the window is never made visible (until it asks)
  int exitCode_;
};
