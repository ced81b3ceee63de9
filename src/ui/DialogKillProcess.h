// CDialogKillProcess: the window that asks the user to let the installer
// close the programs that have product modules loaded. It is the wizard's
// answer to the engine's question "may these programs be closed?"
// (CProgressObserver::MayClosePrograms): the engine hands it the programs to
// show, plain data, and what to do when the user agrees.
//
// The dialog lists, by id and program name, the processes it was given;
// newest entry at the top. OK lets the engine end the programs (it looks at
// them once more first) and then closes the dialog with IDOK; Cancel closes
// it with IDCANCEL.
#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "engine/PackageExecutor.h"
#include "ui/Dialog.h"

class CDialogKillProcess : public corvane::ui::Dialog {
 public:
  // Shows `processes`; `closeThem` runs on OK before the dialog closes. Both
  // must outlive the dialog. `parent` may be null.
  CDialogKillProcess(const std::vector<HoldingProcess>& processes, std::function<void()> closeThem, HWND parent);

  // The host's answer for the wizard: the dialog, modal on the calling
  // thread, without a parent. True for OK. An unattended run shows nothing
  // and answers false (Cancel), which leaves the programs running.
  static bool AskToClose(const std::vector<HoldingProcess>& processes, const std::function<void()>& closeThem);

  // The listed processes, newest entry at the top.
  void FillProcessList();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  const std::vector<HoldingProcess>& processes_;
  std::function<void()> closeThem_;
  corvane::ui::ListView list_;
};
