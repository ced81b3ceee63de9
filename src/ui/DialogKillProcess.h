// CDialogKillProcess: the window that asks the user to let the installer
// close the programs that have product modules loaded. It is the wizard's
// answer to the engine's question "may these programs be closed?"
// (CProgressObserver::MayClosePrograms); which programs are listed and how
// they are ended is the engine's (engine/HoldingProcesses.h).
//
// The dialog lists, by id and program name, the processes the OS proxy
// reported, leaving out those whose executable is on the configured exclude
// list or whose path cannot be read; newest entry at the top. OK and Cancel
// end it with IDOK and IDCANCEL.
//
// The OS proxy (COsProxy) must be connected while the dialog is shown.
#pragma once

#include <windows.h>

#include "engine/HoldingProcesses.h"
#include "ui/Dialog.h"

class CDialogKillProcess : public corvane::ui::Dialog {
 public:
  // Shows `processes` (which must outlive the dialog). `parent` may be null.
  CDialogKillProcess(const CHoldingProcesses& processes, HWND parent);

  // The host's answer for the wizard: the dialog, modal on the calling
  // thread, without a parent. True for OK. An unattended run shows nothing
  // and answers false (Cancel), which leaves the programs running.
  static bool AskToClose(const CHoldingProcesses& processes);

  // The listed processes, newest entry at the top: id and program name of
  // every process whose path is readable and not excluded.
  void FillProcessList();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  const CHoldingProcesses& processes_;
  corvane::ui::ListView list_;
};
