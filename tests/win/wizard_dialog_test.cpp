// The wizard in this process, on the demo package linked in as its package
// resource (English table), driven with the GUI driver from a second thread
// while this one runs it modally:
// - it opens in the middle of the screen's work area, and so does its About
//   box (system menu, template 100: its texts, OK closes it);
// - "HideMainUi" = 1 keeps an installing wizard out of sight at 0,0 with no
//   size and leaves the uninstalling one visible;
// - the exit code after a failure stays a failure when the user then leaves
//   with Cancel: an exception in the worker thread, and a packaged
//   uninstaller that cannot be started.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>

#include "engine_test_support.h"
#include "notify_recorder.h"
#include "ui/CorvaneDlg.h"
#include "util/ExitCodes.h"
#include "wizard_test_support.h"

using namespace wizardtest;

namespace {

// The private display of the tests: 1024 x 768, no task bar.
constexpr wchar_t kWorkArea[] = L"0 0 1024 768";
constexpr wchar_t kOldProductKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8C3D1F0A-52B7-4E6C-9D41-7A0B2C5E9F63}";

// Wine draws the captions itself (no window manager runs on the test's
// display), so that the screenshots show them; set before this program's
// first window, when Wine reads the setting.
const bool g_captionsDrawn = [] {
  const wchar_t value[] = L"N";
  return RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", REG_SZ, value,
                         sizeof value) == ERROR_SUCCESS;
}();

TableTexts English() {
  TableTexts table;
  EXPECT_TRUE(table.Load(TablePath(*FindLanguage(1033))));
  return table;
}

std::wstring Shot(const wchar_t* name) {
  return L"screenshot " + Quoted(ArtifactDir(L"inprocess") + L"\\" + name + L".png") + L"\n";
}

// Finds this process's wizard by its title.
std::wstring FindWizard(const std::wstring& title) {
  return L"find pid=" + std::to_wstring(GetCurrentProcessId()) + L" class=#32770 title=" + Quoted(title) +
         L" timeout=60 as=wizard\n";
}

TEST(WizardPlacement, TheWizardAndItsAboutBoxOpenCentredOnTheWorkArea) {
  const TableTexts table = English();
  CCorvaneDlg dialog(1, 0);
  DriverRun wizard, about, closed;
  std::wstring menuItem;
  RunModalWhile(dialog, [&] {
    wizard = Drive(FindWizard(table.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L"rect\nworkarea\n" + Shot(L"placement"));
    const HWND handle = ParseWindow(wizard.Line(0));
    // The About item of the system menu, chosen.
    wchar_t text[128] = {};
    GetMenuStringW(GetSystemMenu(handle, FALSE), 0x0010, text, 128, MF_BYCOMMAND);
    menuItem = text;
    PostMessageW(handle, WM_SYSCOMMAND, 0x0010, 0);
    about = Drive(L"find class=#32770 owner=" + HandleText(handle) +
                  L" timeout=30\ntext\ncontrols\nrect\nworkarea\n" + Shot(L"about") + L"click IDOK\ngone timeout=30\n");
    closed = Drive(L"use " + HandleText(handle) + L"\nstate 1001\nclick 1005\ngone timeout=30\n");
  });
  ASSERT_EQ(wizard.code, 0);
  EXPECT_EQ(wizard.Line(2), kWorkArea) << "the work area of the test's screen";
  const RECT shown = ParseRect(wizard.Line(1)), work = ParseRect(wizard.Line(2));
  EXPECT_TRUE(CentredIn(shown, work)) << Describe(shown) << " in " << Describe(work);

  EXPECT_EQ(menuItem, L"\u5173\u4e8e Corvane(&A)...");  // 关于 Corvane(&A)...
  EXPECT_EQ(about.code, 0);
  EXPECT_EQ(about.Line(1), L"\u5173\u4e8e Corvane");  // 关于 Corvane
  std::wstring controls;
  for (size_t i = 2; i + 2 < about.lines.size(); ++i) controls += about.lines[i] + L"\n";
  EXPECT_NE(controls.find(L"Static visible enabled Corvane 1.0 \u7248"), std::wstring::npos)  // 版
      << WideToUtf8(controls);
  EXPECT_NE(controls.find(L"1 Button visible enabled \u786e\u5b9a"), std::wstring::npos)  // 确定
      << WideToUtf8(controls);
  const size_t rectLine = about.lines.size() - 3;
  const RECT box = ParseRect(about.Line(rectLine)), boxWork = ParseRect(about.Line(rectLine + 1));
  EXPECT_TRUE(CentredIn(box, boxWork)) << Describe(box) << " in " << Describe(boxWork);

  // OK closed the About box only: the wizard was still there, as it was.
  EXPECT_EQ(closed.code, 0);
  EXPECT_EQ(closed.Line(0), L"visible enabled");
  EXPECT_EQ(dialog.GetExitCode(), corvane::kExitUserCancelled);
}

TEST(WizardHideMainUi, InstallingItStaysOutOfSightUninstallingItShows) {
  ASSERT_TRUE(enginetest::UseTable(FromArgument(CORVANE_WIZARD_DATA_DIR) + L"\\HideMainUi\\InstallConfig_EN.ini"));
  const TableTexts table = English();

  // Mode 3: visible in the middle of the screen, waiting for Uninstall.
  CCorvaneDlg removal(3, 0);
  DriverRun shown;
  RunModalWhile(removal, [&] {
    shown = Drive(FindWizard(table.Get("IDS_MAIN_UI_UNINSTALL_TITLE")) + L"rect\nworkarea\nstate 1002\ntext 1003\n" +
                  Shot(L"hide_main_ui_uninstall") + L"click 1005\ngone timeout=30\n");
  });
  EXPECT_EQ(shown.code, 0);
  EXPECT_TRUE(CentredIn(ParseRect(shown.Line(1)), ParseRect(shown.Line(2)))) << WideToUtf8(shown.Line(1));
  EXPECT_EQ(shown.Line(3), L"visible enabled") << "Uninstall";
  EXPECT_EQ(shown.Line(4), Escaped(table.Get("IDS_WELCOME_UNINSTALL")));
  EXPECT_EQ(removal.GetExitCode(), corvane::kExitUserCancelled);

  // Mode 1: at 0,0 with no size (start-up makes such a run silent as well).
  CCorvaneDlg install(1, 0);
  DriverRun hidden;
  RunModalWhile(install, [&] {
    hidden = Drive(FindWizard(table.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L"rect\nclick 1005\ngone timeout=30\n");
  });
  EXPECT_EQ(hidden.code, 0);
  EXPECT_EQ(hidden.Line(1), L"0 0 0 0");
  ASSERT_TRUE(enginetest::UseTable());
}

// A worker routine that fails with an exception before it does anything.
class ThrowingWizard : public CCorvaneDlg {
 public:
  using CCorvaneDlg::CCorvaneDlg;

 protected:
  bool RemoveOlderProducts(CPackageExecutor&) override { throw std::runtime_error("injected"); }
};

TEST(WizardFailures, AnExceptionInTheWorkerIsAFailureAlsoAfterCancel) {
  const TableTexts table = English();
  corvane::wintest::RecordNotifyCalls();
  const size_t balloonsBefore = corvane::wintest::NotifyCalls().size();
  enginetest::Log().Take();

  // Visible: the worker ends, Cancel comes back; leaving with it keeps 1603.
  ThrowingWizard visible(1, 0);
  DriverRun run;
  RunModalWhile(visible, [&] {
    // Install takes the click (it is disabled at once), the worker ends
    // (Cancel is enabled again).
    run = Drive(FindWizard(table.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L"click 1001\n" +
                L"state 1001 timeout=30 => \"visible disabled\"\n" +
                L"state 1005 timeout=60 => \"visible enabled\"\n" + Shot(L"worker_exception") +
                L"click 1005\ngone timeout=30\n");
  });
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(visible.GetExitCode(), corvane::kExitFailed);
  EXPECT_EQ(visible.InstallSucceeded(), 0);

  // Silent: it ends by itself with 1603, and no balloon tells a result.
  ThrowingWizard silent(1, 1);
  silent.DoModal();
  EXPECT_EQ(silent.GetExitCode(), corvane::kExitFailed);
  EXPECT_EQ(corvane::wintest::NotifyCalls().size(), balloonsBefore);

  int logged = 0;
  for (const corvane::LogRecord& r : enginetest::Log().Take())
    if (r.level == 3 && r.text == "CCorvaneDlg::InstallThreadProc()->Exception caught!") ++logged;
  EXPECT_EQ(logged, 2);
}

TEST(WizardFailures, APackagedUninstallerThatCannotStartStaysAFailureAfterCancel) {
  // An older product generation (1.2.0.7, at or below the lowest limit) is
  // registered, and its uninstaller is missing from the working directory.
  const TableTexts table = English();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOldProductKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  const std::wstring version = L"1.2.0.7", command = L"\"C:\\Selmont QX V1\\uninst.exe\" /x";
  RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                 static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
  RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  const std::wstring uninstaller = enginetest::ExtractDir() + L"Uninstall.exe";
  ASSERT_TRUE(MoveFileW(uninstaller.c_str(), (uninstaller + L".away").c_str()));
  enginetest::Log().Take();

  CCorvaneDlg dialog(1, 0);
  DriverRun run;
  RunModalWhile(dialog, [&] {
    run = Drive(FindWizard(table.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L"click 1001\n" +
                L"state 1001 timeout=30 => \"visible disabled\"\n" +
                L"state 1005 timeout=60 => \"visible enabled\"\nstate 1001\n" + Shot(L"packaged_uninstaller_failed") +
                L"click 1005\ngone timeout=30\n");
  });
  MoveFileW((uninstaller + L".away").c_str(), uninstaller.c_str());
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kOldProductKey, KEY_WOW64_32KEY, 0);

  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.Line(3), L"visible disabled") << "Install after the failed removal";
  EXPECT_EQ(dialog.GetExitCode(), corvane::kExitFailed);
  bool logged = false;
  for (const corvane::LogRecord& r : enginetest::Log().Take())
    logged = logged || r.text == "Create UNinstall Process Failed";
  EXPECT_TRUE(logged);
}

}  // namespace
