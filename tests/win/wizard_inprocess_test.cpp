// The wizard in this process, on the demo package linked in as its package
// resource (unpacked by engine_test_environment.cpp, English table):
// - a logo wider than the logo area is drawn across the area's width with
//   its aspect ratio kept, read back from the screen;
// - the silent run installs with no window to see (the wizard is never made
//   visible) and tells the result in a tray balloon: this program's import
//   of Shell_NotifyIconW is redirected to a recorder that passes every call
//   on to the real shell32, so the test reads the icon records the shell
//   gets (add, balloon, delete) and when.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "notify_recorder.h"
#include "ui/CorvaneDlg.h"
#include "util/ExitCodes.h"
#include "watched_wizard.h"
#include "wizard_test_support.h"

using namespace wizardtest;

namespace {

using Clock = std::chrono::steady_clock;

using corvane::wintest::NotifyCall;
using corvane::wintest::NotifyCalls;

double SecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

TableTexts English() {
  TableTexts table;
  EXPECT_TRUE(table.Load(TablePath(*FindLanguage(1033))));
  return table;
}

// The wizard (mode 1, not silent) that reads its logo area from the screen
// once it is shown and painted, then ends.
class LogoReader : public CCorvaneDlg {
 public:
  LogoReader() : CCorvaneDlg(1, 0) {}
  RECT area = {}, drawn = {};

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CCorvaneDlg::OnInitDialog();
    SetTimer(GetSafeHwnd(), 77, 250, nullptr);
    return result;
  }
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override {
    if (message != WM_TIMER || wParam != 77) return CCorvaneDlg::OnMessage(message, wParam, lParam, result);
    if (!IsWindowVisible(GetSafeHwnd()) && ++ticks_ < 40) return true;
    if (++ticks_ < 3) return true;  // painted by now
    KillTimer(GetSafeHwnd(), 77);
    GetWindowRect(GetDlgItem(1004), &area);
    drawn = ColourExtent(area, RGB(200, 30, 40));
    PostMessageW(GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), 0);
    return true;
  }

 private:
  int ticks_ = 0;
};

TEST(WizardLogo, AWideLogoFillsTheAreasWidthAndKeepsItsAspectRatio) {
  // 600 x 50, wider than the area: drawn W wide and W / 12 high at the
  // area's top-left corner.
  const std::wstring logo = enginetest::ExtractDir() + L"logo.png";
  const std::string original = corvane::wintest::ReadFileBytes(logo);
  ASSERT_FALSE(original.empty());
  ASSERT_TRUE(CopyFileW(FromArgument(CORVANE_WIDE_LOGO).c_str(), logo.c_str(), FALSE));
  LogoReader dialog;
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_TRUE(WriteFileBytes(logo, original));

  const int width = dialog.area.right - dialog.area.left;
  ASSERT_GT(width, 0);
  ASSERT_LT(width, 600) << "the logo area is narrower than the logo";
  // Smoothing may soften the outermost pixel of each edge.
  EXPECT_LE(dialog.drawn.left, 1);
  EXPECT_LE(dialog.drawn.top, 1);
  EXPECT_GE(dialog.drawn.right, width - 1);
  EXPECT_LE(std::abs((dialog.drawn.bottom - dialog.drawn.top) - width / 12), 2)
      << "drawn " << dialog.drawn.right - dialog.drawn.left << " x " << dialog.drawn.bottom - dialog.drawn.top
      << " in an area " << width << " wide";
}

TEST(SilentWizard, InstallsUnseenAndTellsTheResultInATrayBalloon) {
  ASSERT_TRUE(corvane::wintest::RecordNotifyCalls()) << "the program imports Shell_NotifyIconW from shell32";
  corvane::wintest::ClearNotifyCalls();  // what other tests of the program showed
  const TableTexts table = English();

  WatchedWizard dialog(1, 1);
  dialog.DoModal();
  EXPECT_EQ(dialog.GetExitCode(), corvane::kExitSuccess);
  EXPECT_EQ(dialog.InstallSucceeded(), 1);
  // Not even at no size at the screen's corner: the window was never shown.
  EXPECT_FALSE(dialog.everVisible) << "the silent wizard was made visible";

  const std::vector<NotifyCall> calls = NotifyCalls();
  ASSERT_EQ(calls.size(), 3u);
  const std::wstring result = table.Get("IDS_INSTALL_OK");
  const NotifyCall &add = calls[0], &balloon = calls[1], &remove = calls[2];
  EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(add.flags, static_cast<UINT>(NIF_TIP | NIF_ICON | NIF_MESSAGE));
  EXPECT_EQ(add.id, 135u);
  EXPECT_EQ(add.callback, 0u);
  EXPECT_TRUE(add.hasIcon);
  EXPECT_EQ(add.tip, result);
  EXPECT_TRUE(add.result) << "Wine's tray took the icon";
  EXPECT_FALSE(add.ownerVisibleWithArea) << "the silent wizard was on the screen";
  EXPECT_TRUE(add.ownerToolWindow) << "the silent wizard has a task-bar button";

  EXPECT_EQ(balloon.message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(balloon.flags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(balloon.text, result);
  EXPECT_EQ(balloon.title, table.Get("IDS_MAIN_UI_INSTALL_TITLE"));
  EXPECT_EQ(balloon.timeout, 0u);
  EXPECT_EQ(balloon.infoFlags, static_cast<DWORD>(NIIF_INFO));
  EXPECT_EQ(balloon.window, add.window);
  EXPECT_TRUE(balloon.result);

  EXPECT_EQ(remove.message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(remove.id, 135u);
  EXPECT_TRUE(remove.result);
  const double shown = SecondsBetween(balloon.at, remove.at);
  EXPECT_GT(shown, 2.8);
  EXPECT_LT(shown, 6.0);

  // The balloon's hide timer (10 s for a time-out of 0) went with the icon:
  // nothing touches the shell after the dialog is gone.
  const double waited = SecondsBetween(balloon.at, Clock::now());
  if (waited < 11.5) Sleep(static_cast<DWORD>((11.5 - waited) * 1000));
  EXPECT_EQ(NotifyCalls().size(), 3u);
}

}  // namespace
