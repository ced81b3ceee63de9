#include "ui/CorvaneDlg.h"

#include <process.h>

#include <exception>
#include <vector>

#include "base/Log.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "ui/DialogKillProcess.h"
#include "ui/Dpi.h"
#include "ui/ImageOperation.h"
#include "ui/LocalizedMessageBox.h"
#include "ui/resource.h"
#include "ui/TrayIcon.h"
#include "util/AdminCheck.h"
#include "util/ExitCodes.h"
#include "util/FileUtils.h"
#include "util/Unattended.h"

namespace {

constexpr const char* kSource = ".\\CorvaneDlg";
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::kLogWarning;

// Posted by the worker thread as its last act; wParam says how the dialog
// should end (kEndNone: it stays open).
constexpr UINT kMsgWorkerFinished = WM_APP + 1;
constexpr WPARAM kEndNone = 0, kEndCancel = 1, kEndSilent = 2;

// The tray icon of the silent result balloon.
constexpr UINT kTrayIconId = 135;

std::wstring ExtractDir() {
  wchar_t dir[MAX_PATH] = {};
  CPackageParser::GetInstance()->GetExtractDir(dir, MAX_PATH);
  return dir;
}

}  // namespace

CCorvaneDlg::CCorvaneDlg(int installMode, int silent, HWND parent)
    : Dialog(IDD_CORVANE_DIALOG, parent),
      _nInstallMode(installMode),
      _bSilent(silent),
      exitCode_(corvane::kExitUserCancelled) {
  LoadIcons(corvane::ui::SystemDpi());
  WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneDlg::CCorvaneDlg()->Installation mode: %d. _bSilent = %d.", _nInstallMode,
           _bSilent);
}

CCorvaneDlg::~CCorvaneDlg() {
  // DoModal returns only after the worker has ended (OnWorkerFinished), so
  // a handle left here belongs to a dialog that never ran its loop.
  if (worker_) {
    ::WaitForSingleObject(worker_, INFINITE);
    ::CloseHandle(worker_);
  }
  if (_hIcon) ::DestroyIcon(_hIcon);
  if (smallIcon_) ::DestroyIcon(smallIcon_);
}

void CCorvaneDlg::LoadIcons(UINT dpi) {
  const std::wstring path = ExtractDir() + L"logo.ico";
  HICON big = corvane::ui::LoadIconFileForDpi(path.c_str(), SM_CXICON, dpi);
  HICON small = corvane::ui::LoadIconFileForDpi(path.c_str(), SM_CXSMICON, dpi);
  if (HWND hwnd = GetSafeHwnd()) {
    ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
  }
  if (_hIcon) ::DestroyIcon(_hIcon);
  if (smallIcon_) ::DestroyIcon(smallIcon_);
  _hIcon = big;
  smallIcon_ = small;
}

void CCorvaneDlg::OnDpiChanged(UINT, UINT newDpi) { LoadIcons(newDpi); }

void CCorvaneDlg::SetTip(const std::wstring& text) {
  SetDlgItemText(IDC_STATIC_TIP, text.c_str());
  ::SetWindowTextW(GetDlgItem(IDC_PROGRESS), text.c_str());
}

int CCorvaneDlg::OnProgress(int percent) {
  _progress.SetPos(percent);
  return 1;
}

bool CCorvaneDlg::MayClosePrograms(const std::vector<HoldingProcess>& shown, const std::function<void()>& closeThem) {
  return CDialogKillProcess::AskToClose(shown, closeThem);
}

bool CCorvaneDlg::MayRemoveOlderProduct() {
  const std::wstring title = corvane::TableText(L"IDS_MAIN_UI_INSTALL_TITLE");
  return AskUser(corvane::TableText(L"IDS_PROMPT_UNINSTALL_OLD_PRODUCT").c_str(), title.c_str(), MB_YESNO) ==
         IDYES;
}

void CCorvaneDlg::OnStage(const wchar_t* textKey) { SetTip(corvane::TableText(textKey)); }

BOOL CCorvaneDlg::OnInitDialog() {
  HWND hwnd = GetSafeHwnd();
  _progress.Attach(GetDlgItem(IDC_PROGRESS));
  // The logo is decoded once; painting only draws it (nothing when it cannot
  // be loaded).
  logo_.Load((ExtractDir() + L"logo.png").c_str());

  // The About item of the system menu.
  if (HMENU menu = ::GetSystemMenu(hwnd, FALSE)) {
    wchar_t about[260] = {};
    if (::LoadStringW(::GetModuleHandleW(nullptr), IDS_ABOUTBOX, about, 260) > 0) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuW(menu, MF_STRING, IDM_ABOUTBOX, about);
    }
  }
  if (Dpi() != corvane::ui::SystemDpi()) LoadIcons(Dpi());
  ::SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(_hIcon));
  ::SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  // A silent (or configured hidden) run keeps the window out of sight.
  int32_t hideMainUi = 0;
  corvane::CUIConfig::GetInstance()->GetHex(L"HideMainUi", &hideMainUi, 0);
  keptOutOfSight_ = (hideMainUi == 1 || _bSilent) &&
                   (_nInstallMode == corvane::kModeInstall || (_bSilent && _nInstallMode == corvane::kModeUninstall));
  if (keptOutOfSight_)
    ::SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  else
    CentreOnWorkArea();
  // A run silent by its switch (it works at once and ends by itself) is not
  // even shown at that size: the dialog manager's show requests are refused
  // (see OnMessage). A window that was once shown costs its closing a wait
  // under a system without a window manager, for a window nobody could see.
  // A wizard the tables hide (HideMainUi) still opens at no size in the
  // corner, where tools that wait for the installer's window find it.
  neverShown_ = _bSilent && hideMainUi != 1 &&
                (_nInstallMode == corvane::kModeInstall || _nInstallMode == corvane::kModeUninstall);

  SetDlgItemText(IDC_BTN_INSTALL, corvane::TableText(L"IDS_INSTALL").c_str());
  SetDlgItemText(IDC_BTN_UNINSTALL, corvane::TableText(L"IDS_UNINSTALL").c_str());
  SetDlgItemText(IDC_BTN_CANCEL, corvane::TableText(L"IDS_CANCEL").c_str());
  SetDlgItemText(IDC_BTN_FINISH, corvane::TableText(L"IDS_FINISH").c_str());
  ShowDlgItem(IDC_BTN_FINISH, false);

  bool uninstall = _nInstallMode == corvane::kModeUninstall;
  SetWindowText(corvane::TableText(uninstall ? L"IDS_MAIN_UI_UNINSTALL_TITLE" : L"IDS_MAIN_UI_INSTALL_TITLE").c_str());
  SetTip(corvane::TableText(uninstall ? L"IDS_WELCOME_UNINSTALL" : L"IDS_WELCOME"));
  ShowDlgItem(IDC_BTN_INSTALL, _nInstallMode == corvane::kModeInstall);
  ShowDlgItem(IDC_BTN_UNINSTALL, _nInstallMode != corvane::kModeInstall);
  _progress.SetRange(0, 100);

  if (_bSilent && (_nInstallMode == corvane::kModeInstall || _nInstallMode == corvane::kModeUninstall)) {
    // No task-bar button, and the work starts at once.
    LONG_PTR exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    ::SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (exStyle & ~WS_EX_APPWINDOW) | WS_EX_TOOLWINDOW);
    StartWorker();
  }
  // Enter presses the page's button; the focus starts on it. A wizard kept
  // out of sight is left to the dialog manager, as it always was: tools
  // that answer its questions find it and its message boxes as before.
  if (keptOutOfSight_) return TRUE;
  SetDefaultButton(_nInstallMode == corvane::kModeInstall ? IDC_BTN_INSTALL : IDC_BTN_UNINSTALL);
  return FALSE;
}

bool CCorvaneDlg::OnCommand(WORD id, WORD code, HWND) {
  if (code != BN_CLICKED) return false;
  switch (id) {
    case IDC_BTN_INSTALL:
      OnBtnInstall("CCorvaneDlg::OnBtnInstall()");
      return true;
    case IDC_BTN_UNINSTALL:
      OnBtnInstall("CCorvaneDlg::OnBtnUninstall()");
      return true;
    case IDC_BTN_CANCEL:
      OnCancel();
      return true;
    case IDC_BTN_FINISH:
      EndDialog(IDOK);
      return true;
    default:
      return false;
  }
}

void CCorvaneDlg::OnOK() {
  // Enter: the template has no default button, so the dialog manager sends
  // IDOK. Only the finished wizard may end that way (as Finish does).
  if (finished_ && !worker_) EndDialog(IDOK);
}

void CCorvaneDlg::OnCancel() {
  if (worker_) {
    // An installation stops and is undone; a removal cannot stop half-way.
    if (_nInstallMode == corvane::kModeInstall && !stopRequested_.exchange(true)) {
      WriteLog(kLogWarning, kSource, __LINE__,
               "CCorvaneDlg::OnCancel()->Cancelled: the installation stops and what it did is undone.");
      EnableDlgItem(IDC_BTN_CANCEL, false);
      return;
    }
    WriteLog(kLogWarning, kSource, __LINE__, "CCorvaneDlg::OnCancel()->Refused while the worker thread runs.");
    return;
  }
  // The code recorded so far stands: 1602 when nothing happened yet or the
  // user refused something, a failure (the older product's removal, the
  // worker's exception, no administrator rights) is never turned into a
  // cancel, and a result shown keeps its code.
  EndDialog(IDCANCEL);
}

void CCorvaneDlg::OnBtnInstall(const char* logText) {
  WriteLog(kLogInfo, kSource, __LINE__, "%s", logText);
  if (_bThreadStarted || worker_) return;
  // The focus leaves the button about to be disabled: to Cancel while an
  // installation runs (Enter then cancels it, as the button with the focus
  // does in every dialog), to the dialog itself during a removal.
  if (_nInstallMode == corvane::kModeInstall)
    SetDefaultButton(IDC_BTN_CANCEL);
  else
    ::SetFocus(GetSafeHwnd());
  EnableDlgItem(IDC_BTN_INSTALL, false);
  EnableDlgItem(IDC_BTN_UNINSTALL, false);
  StartWorker();
}

void CCorvaneDlg::StartWorker() {
  endRequest_ = kEndNone;
  stopRequested_ = false;
  // An installation can be cancelled while it runs (it is undone); a
  // removal cannot.
  AllowCancel(_nInstallMode == corvane::kModeInstall);
  unsigned id = 0;
  worker_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CCorvaneDlg::InstallThreadProc, this, 0, &id));
  if (!worker_) {
    WriteLog(kLogError, kSource, __LINE__, "CCorvaneDlg::StartWorker()->Failed to start the worker thread, error: %d.",
             errno);
    AllowCancel(true);
    exitCode_ = corvane::kExitFailed;
    if (_bSilent) EndDialog(IDCANCEL);
    return;
  }
  _bThreadStarted = 1;
}

void CCorvaneDlg::AllowCancel(bool allow) {
  EnableDlgItem(IDC_BTN_CANCEL, allow);
  if (HMENU menu = ::GetSystemMenu(GetSafeHwnd(), FALSE))
    ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (allow ? MF_ENABLED : MF_GRAYED));
}

unsigned __stdcall CCorvaneDlg::InstallThreadProc(void* argument) {
  auto* dialog = static_cast<CCorvaneDlg*>(argument);
  HWND hwnd = dialog->GetSafeHwnd();
  try {
    if (!corvane::IsAdministrator()) {
      dialog->SetTip(corvane::TableText(L"IDS_NEED_ADMIN"));
      dialog->exitCode_ = corvane::kExitNotAdministrator;
      // A silent wizard has nobody to press Cancel: it ends all the same.
      if (dialog->_bSilent) dialog->endRequest_ = kEndSilent;
    } else {
      if (dialog->_nInstallMode == corvane::kModeInstall)
        dialog->Install();
      else if (dialog->_nInstallMode == corvane::kModeUninstall)
        dialog->Uninstall();
      if (dialog->_bSilent && dialog->endRequest_ == kEndNone) dialog->endRequest_ = kEndSilent;
    }
  } catch (...) {
    WriteLog(kLogError, kSource, __LINE__, "CCorvaneDlg::InstallThreadProc()->Exception caught!");
    // Whatever the routine had recorded, the run did not complete.
    dialog->exitCode_ = corvane::kExitFailed;
    dialog->_bInstallSucceeded = 0;
    if (dialog->_bSilent) dialog->endRequest_ = kEndSilent;
  }
  // The last touch of the dialog: from here on the UI thread owns it alone.
  ::PostMessageW(hwnd, kMsgWorkerFinished, static_cast<WPARAM>(dialog->endRequest_), 0);
  return 0;
}

void CCorvaneDlg::OnWorkerFinished(WPARAM endRequest) {
  if (worker_) {
    ::WaitForSingleObject(worker_, INFINITE);
    ::CloseHandle(worker_);
    worker_ = nullptr;
  }
  AllowCancel(true);
  if (endRequest == kEndCancel)
    EndDialog(IDCANCEL);
  else if (endRequest == kEndSilent)
    EndDialog(IDOK);
  else if (keptOutOfSight_)
    return;
  else if (finished_)
    SetDefaultButton(IDC_BTN_FINISH);  // the result page: Enter is Finish
  else if (IsDlgItemEnabled(IDC_BTN_INSTALL))
    SetDefaultButton(IDC_BTN_INSTALL);  // ready for another attempt
}

int CCorvaneDlg::Install() {
  std::wstring title = corvane::TableText(L"IDS_MAIN_UI_INSTALL_TITLE");
  CPackageExecutor engine(this);

  if (!RemoveOlderProducts(engine)) return 0;

  ShowDlgItem(IDC_PROGRESS, true);
  SetTip(corvane::TableText(L"IDS_TIP_INSTALLING_PRODUCT"));
  int result = engine.Install();

  if (engine.cancelled) {
    // The programs holding product modules were not closed, or Cancel was
    // pressed: what the run did is undone, and the wizard ends as Cancel
    // would.
    exitCode_ = corvane::kExitUserCancelled;
    endRequest_ = kEndCancel;
    return result;
  }

  ShowDlgItem(IDC_BTN_INSTALL, false);
  ShowDlgItem(IDC_BTN_CANCEL, false);
  ShowDlgItem(IDC_BTN_FINISH, true);
  finished_ = true;
  if (result) {
    std::wstring tip = corvane::TableText(!_bSilent && engine.needReboot ? L"IDS_REBOOT" : L"IDS_INSTALL_OK");
    SetTip(tip);
    if (_bSilent && !corvane::IsUnattended()) ShowResultBalloon(tip, title.c_str());
  } else {
    // A required part failed: the machine is as it was before the run.
    SetTip(corvane::TableText(L"IDS_INSTALL_FAILED"));
  }
  exitCode_ = engine.ExitCode();
  _bInstallSucceeded = result ? 1 : 0;
  return result;
}

bool CCorvaneDlg::RemoveOlderProducts(CPackageExecutor& engine) {
  switch (engine.RemoveOlderProducts()) {
    case CPackageExecutor::OlderProducts::kNone:
      return true;
    case CPackageExecutor::OlderProducts::kDeclined:
      ReadyAgain();
      exitCode_ = corvane::kExitUserCancelled;
      return false;
    case CPackageExecutor::OlderProducts::kFailed:
      ReadyAgain();
      exitCode_ = corvane::kExitFailed;
      return false;
    case CPackageExecutor::OlderProducts::kCannotStart:
      break;
  }
  exitCode_ = corvane::kExitFailed;
  return false;
}

void CCorvaneDlg::ReadyAgain() {
  // Install may be pressed again (the worker ends right after this).
  EnableDlgItem(IDC_BTN_INSTALL, true);
  _bThreadStarted = 0;
}

int CCorvaneDlg::AskUser(const wchar_t* text, const wchar_t* caption, UINT style) {
  // Unattended: the answer that changes least.
  if (corvane::IsUnattended()) return IDNO;
  // A question needs an owner on the screen: a silent wizard kept hidden
  // until now opens at its no size in the corner first, as it always did
  // when it had something to ask (an owned message box of a window that
  // was never shown does not come up).
  if (neverShown_) {
    neverShown_ = false;
    ::ShowWindow(GetSafeHwnd(), SW_SHOWNA);
  }
  return corvane::ShowLocalizedMessageBox(GetSafeHwnd(), text, caption, style);
}

int CCorvaneDlg::Uninstall() {
  SetTip(corvane::TableText(L"IDS_TIP_UNINSTALLING_PRODUCT"));
  WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneDlg::Uninstall()->Brefore uninstalling...");
  CPackageExecutor engine(this);
  int result = engine.Uninstall();
  WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneDlg::Uninstall()->After uninstalling.");
  ShowDlgItem(IDC_BTN_INSTALL, false);
  ShowDlgItem(IDC_BTN_UNINSTALL, false);
  ShowDlgItem(IDC_BTN_CANCEL, false);
  ShowDlgItem(IDC_BTN_FINISH, true);
  finished_ = true;
  // A removal that left files for the next restart says so (tables without
  // that text show the plain success).
  std::wstring tip;
  if (result == 1 && engine.needReboot) tip = corvane::TableText(L"IDS_UNINSTALL_REBOOT");
  if (tip.empty()) tip = corvane::TableText(result == 1 ? L"IDS_UNINSTALL_OK" : L"IDS_UNINSTALL_FAILED");
  SetTip(tip);
  exitCode_ = engine.ExitCode();
  return result == 1;
}

void CCorvaneDlg::ShowResultBalloon(const std::wstring& text, const wchar_t* title) {
  // The icon stays three seconds with its balloon, then goes; Remove also
  // cancels the balloon's hide timer.
  _trayIcon = std::make_unique<corvane::CTrayIcon>();
  if (_trayIcon->Create(GetSafeHwnd(), 0, text.c_str(), smallIcon_, kTrayIconId)) {
    _trayIcon->ShowBalloonTip(text.c_str(), title, 0, NIIF_INFO);
    ::Sleep(3000);
    _trayIcon->Remove();
  }
}

bool CCorvaneDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case kMsgWorkerFinished:
      OnWorkerFinished(wParam);
      return true;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAboutBox();
        return true;
      }
      if ((wParam & 0xFFF0) == SC_CLOSE && worker_) {
        OnCancel();  // refused and logged while the worker runs
        return true;
      }
      return false;
    case WM_PAINT:
      OnPaint();
      return true;
    case WM_WINDOWPOSCHANGING:
      // The dialog manager shows a modal dialog once its queue is empty,
      // whatever its template says; a silent wizard stays hidden.
      if (neverShown_) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      return false;
    case WM_QUERYDRAGICON:
      *result = reinterpret_cast<INT_PTR>(_hIcon);
      return true;
    case WM_DESTROY:
      OnDestroy();
      return false;
    default:
      (void)lParam;
      return false;
  }
}

void CCorvaneDlg::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(GetSafeHwnd(), &paint);
  if (HWND logo = GetDlgItem(IDC_STATIC_LOGO)) {
    RECT area;
    ::GetWindowRect(logo, &area);
    ::MapWindowPoints(nullptr, GetSafeHwnd(), reinterpret_cast<POINT*>(&area), 2);
    logo_.Draw(dc, area, Dpi());
  }
  ::EndPaint(GetSafeHwnd(), &paint);
}

void CCorvaneDlg::OnDestroy() {
  // An unattended run shows nothing, a browser included.
  if (_bInstallSucceeded == 1 && !corvane::IsUnattended()) {
    CPackageExecutor engine(this);
    engine.OpenUrlWhenInstalled();
  }
}

void CCorvaneDlg::ShowAboutBox() {
  corvane::ui::Dialog about(IDD_ABOUTBOX, GetSafeHwnd());
  about.CentreWhenOpened();
  about.DoModal();
}
