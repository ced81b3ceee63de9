#include "ui/DialogKillProcess.h"

#include <commctrl.h>

#include <cwchar>

#include "config/UIConfig.h"
#include "ui/resource.h"
#include "util/Unattended.h"

using namespace corvane;

CDialogKillProcess::CDialogKillProcess(const std::vector<HoldingProcess>& processes, std::function<void()> closeThem,
                                       HWND parent)
    : corvane::ui::Dialog(IDD_KILL_PROCESS, parent), processes_(processes), closeThem_(std::move(closeThem)) {
  CentreWhenOpened();
}

bool CDialogKillProcess::AskToClose(const std::vector<HoldingProcess>& processes,
                                    const std::function<void()>& closeThem) {
  // Unattended, nobody can agree to close the programs: the answer is
  // Cancel, which leaves them running.
  if (IsUnattended()) return false;
  CDialogKillProcess dialog(processes, closeThem, nullptr);
  return dialog.DoModal() == IDOK;
}

BOOL CDialogKillProcess::OnInitDialog() {
  SetWindowText(TableText(L"IDS_KILL_PROCESS_TITLE").c_str());
  SetDlgItemText(IDC_STATIC_KILL_TIP, TableText(L"IDS_KILL_PROCESS_TIP").c_str());

  list_.Attach(GetDlgItem(IDC_LIST_PROCESS));
  list_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  const int width = list_.GetWidth();
  list_.InsertColumn(0, TableText(L"IDS_KILL_PROCESS_COL_PID").c_str(), width / 6, LVCFMT_LEFT);
  list_.InsertColumn(1, TableText(L"IDS_KILL_PROCESS_COL_NAME").c_str(), width - width / 6, LVCFMT_LEFT);

  SetDlgItemText(IDOK, TableText(L"IDS_KILL_PROCESS_OK").c_str());
  SetDlgItemText(IDCANCEL, TableText(L"IDS_KILL_PROCESS_CANCEL").c_str());
  FillProcessList();
  // The tip above the list names it for screen readers (the label before a
  // list names it on Windows; the list's own text where that rule is not
  // followed).
  const std::wstring tip = GetDlgItemText(IDC_STATIC_KILL_TIP);
  ::SetWindowTextW(list_.GetSafeHwnd(), tip.c_str());
  // Tab reaches the list and the buttons in reading order; the focus starts
  // on OK, which Enter presses (Escape is Cancel).
  ArrangeButtonsInReadingOrder(corvane::ui::IsRightToLeftText(tip.c_str()));
  SetDefaultButton(IDOK);
  return FALSE;
}

void CDialogKillProcess::FillProcessList() {
  list_.DeleteAllItems();
  for (const HoldingProcess& shown : processes_) {
    // Each at the top: the list shows the processes in reverse order.
    wchar_t id[16] = {};
    std::swprintf(id, 16, L"%d", static_cast<int>(shown.pid));
    const int item = list_.InsertItem(0, id);
    if (item >= 0) list_.SetItemText(item, 1, shown.name.c_str());
  }
}

// OK: the programs are ended (the engine looks at them once more first),
// then the dialog closes.
void CDialogKillProcess::OnOK() {
  if (closeThem_) closeThem_();
  EndDialog(IDOK);
}

void CDialogKillProcess::OnCancel() { EndDialog(IDCANCEL); }
