// The kill dialog's parts: the exclude-list rule, which processes are left
// out (real processes, their paths read by the real OS proxy), and the list
// it shows: newest entry first, program names, the column layout.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine/HoldingProcesses.h"
#include "engine/OsProxy.h"
#include "occupancy_test_support.h"
#include "support/CodePageString.h"
#include "util/LogText.h"
#include "ui/DialogKillProcess.h"
#include "ui/resource.h"

using namespace enginetest;
using namespace occtest;

namespace {

const std::wstring kFolder = L"C:\\Corvane Kill Dialog\\";

struct RuleCase {
  const wchar_t* path;  // lower-cased, as the dialog compares
  const wchar_t* list;
  const wchar_t* match;  // the entry that matches, or ""
};

TEST(ExcludeListRule, FullPathsAndTrailingWholeComponentsMatch) {
  const RuleCase cases[] = {
      // A full entry matches the path in any letter case (both are lower-cased).
      {L"c:\\tools\\tool.exe", L"c:\\tools\\tool.exe", L"c:\\tools\\tool.exe"},
      // ... but not a longer file name that merely ends like it.
      {L"c:\\tools\\mytool.exe", L"c:\\tools\\tool.exe", L""},
      {L"c:\\tools\\mytool.exe", L"tool.exe", L""},
      // A trailing part made of whole components, after "\" or "/".
      {L"d:\\x\\tool.exe", L"tool.exe", L"tool.exe"},
      {L"d:/x/tool.exe", L"tool.exe", L"tool.exe"},
      {L"d:\\x\\tool.exe", L"x\\tool.exe", L"x\\tool.exe"},
      // Not when the entry only occurs inside the path.
      {L"c:\\tool.exe\\other.exe", L"tool.exe", L""},
      // The first occurrence counts: here it does not end the path.
      {L"c:\\tool.exe\\tool.exe", L"tool.exe", L""},
      // The second entry; an empty entry ends the list.
      {L"c:\\b.exe", L"a.exe|b.exe", L"b.exe"},
      {L"c:\\b.exe", L"a.exe||b.exe", L""},
      {L"c:\\b.exe", L"", L""},
      {L"c:\\b.exe", L"|b.exe", L""},
      // The whole path may be the entry.
      {L"b.exe", L"b.exe", L"b.exe"},
  };
  for (const RuleCase& c : cases)
    EXPECT_EQ(CHoldingProcesses::MatchExcludeList(c.path, c.list), c.match)
        << corvane::ToLogText(c.path) << " / " << corvane::ToLogText(c.list);
}

// The dialog on the real template, read from inside once it is set up.
class ReadBackDialog : public CDialogKillProcess {
 public:
  using CDialogKillProcess::CDialogKillProcess;
  std::vector<std::wstring> ids, names;
  std::wstring caption, tip, ok, cancel, pidHeader, nameHeader;
  int listWidth = 0, pidWidth = 0, nameWidth = 0;
  bool headerShown = false;
  int ticks_ = 0;
  DWORD styles = 0;

 protected:
  BOOL OnInitDialog() override {
    BOOL result = CDialogKillProcess::OnInitDialog();
    // Read once the dialog is on the screen.
    SetTimer(GetSafeHwnd(), 1, 100, nullptr);
    return result;
  }
  bool OnMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) override {
    if (message != WM_TIMER || (!IsWindowVisible(GetSafeHwnd()) && ++ticks_ < 100)) return false;
    KillTimer(GetSafeHwnd(), 1);
    *result = TRUE;
    HWND listWindow = GetDlgItem(IDC_LIST_PROCESS);
    corvane::ui::ListView list(listWindow);
    for (int i = 0; i < list.GetItemCount(); ++i) {
      ids.push_back(list.GetItemText(i, 0));
      names.push_back(list.GetItemText(i, 1));
    }
    wchar_t text[512] = {};
    ::GetWindowTextW(GetSafeHwnd(), text, 512);
    caption = text;
    tip = GetDlgItemText(IDC_STATIC_KILL_TIP);
    ok = GetDlgItemText(IDOK);
    cancel = GetDlgItemText(IDCANCEL);
    listWidth = list.GetWidth();
    pidWidth = static_cast<int>(SendMessageW(listWindow, LVM_GETCOLUMNWIDTH, 0, 0));
    nameWidth = static_cast<int>(SendMessageW(listWindow, LVM_GETCOLUMNWIDTH, 1, 0));
    for (int column = 0; column < 2; ++column) {
      wchar_t heading[128] = {};
      LVCOLUMNW info = {};
      info.mask = LVCF_TEXT;
      info.pszText = heading;
      info.cchTextMax = 128;
      SendMessageW(listWindow, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
      (column == 0 ? pidHeader : nameHeader) = heading;
    }
    HWND header = reinterpret_cast<HWND>(SendMessageW(listWindow, LVM_GETHEADER, 0, 0));
    RECT headerRect = {};
    if (header) GetWindowRect(header, &headerRect);
    headerShown = header && IsWindowVisible(header) && headerRect.bottom - headerRect.top > 0;
    styles = static_cast<DWORD>(GetWindowLongW(listWindow, GWL_STYLE));
    EndDialog(IDCANCEL);
    return true;
  }
};

class KillDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveRegistration();
    corvane::CCodePageString modules, proxy, exclude;
    ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetCheckModules(modules, proxy, exclude));
    ASSERT_EQ(COsProxy::GetInstance()->Init(proxy.GetWide(), 1), 0u);
    // Programs named like the exclude list's examples.
    ASSERT_TRUE(CopyInto(Helper32(), kFolder + L"Tools\\Tool.exe"));
    ASSERT_TRUE(CopyInto(Helper32(), kFolder + L"Tools\\MyTool.exe"));
    ASSERT_TRUE(CopyInto(Helper32(), kFolder + L"Other\\Viewer.exe"));
    ASSERT_TRUE(tool_.Start(kFolder + L"Tools\\Tool.exe", L"--load", L"kernel32.dll"));
    ASSERT_TRUE(myTool_.Start(kFolder + L"Tools\\MyTool.exe", L"--load", L"kernel32.dll"));
    ASSERT_TRUE(viewer_.Start(kFolder + L"Other\\Viewer.exe", L"--load", L"kernel32.dll"));
    Log().Take();
  }
  void TearDown() override {
    COsProxy::GetInstance()->Uninit();
    EXPECT_TRUE(WaitUnregistered());
    tool_.Stop();
    myTool_.Stop();
    viewer_.Stop();
  }

  HelperProcess tool_, myTool_, viewer_;
};

TEST_F(KillDialogTest, LeavesOutExcludedProgramsAndThoseWithoutAReadablePath) {
  const DWORD unknown = 0x7FFFFFFC;  // no such process: its path cannot be read
  const DWORD ids[] = {tool_.pid(), myTool_.pid(), unknown};
  // The entry in other letter case than the program's path.
  CHoldingProcesses dialog(ids, 3, (L"C:\\CORVANE KILL DIALOG\\tools\\TOOL.EXE|" + kFolder + L"absent.exe").c_str(), L"");
  EXPECT_EQ(dialog.closeSucceeded, 0);
  EXPECT_EQ(dialog.pidCount, 3u);
  EXPECT_EQ(dialog.IsProcessExcluded(tool_.pid()), 1);
  EXPECT_EQ(dialog.IsProcessExcluded(myTool_.pid()), 0);
  EXPECT_EQ(dialog.IsProcessExcluded(unknown), 1);
  const auto records = Log().Take();
  auto logged = [&](int level, const std::string& text) {
    for (const auto& r : records)
      if (r.level == level && r.source == ".\\DialogKillProcess" && r.text == text) return true;
    return false;
  };
  EXPECT_TRUE(logged(2, "Process(" + std::to_string(tool_.pid()) + ") excluded = true"));
  EXPECT_TRUE(logged(2, "Process(" + std::to_string(myTool_.pid()) + ") excluded = false"));
  EXPECT_TRUE(logged(2, "Process excluded! pid = " + std::to_string(unknown)));

  // All left out only while every process is.
  EXPECT_EQ(dialog.AreAllProcessesExcluded(), 0);
  dialog.pids = {tool_.pid(), unknown};
  EXPECT_EQ(dialog.AreAllProcessesExcluded(), 1);
  dialog.pids.clear();
  EXPECT_EQ(dialog.AreAllProcessesExcluded(), 1);
  // Only the exclude list's own entry of tool.exe, as a trailing component.
  CHoldingProcesses byName(ids, 2, L"tool.exe", L"");
  EXPECT_EQ(byName.AreAllProcessesExcluded(), 0);
  EXPECT_EQ(byName.IsProcessExcluded(myTool_.pid()), 0);
}

TEST_F(KillDialogTest, ListsTheOthersNewestFirstUnderTheTablesTexts) {
  const DWORD ids[] = {myTool_.pid(), tool_.pid(), 0x7FFFFFFC, viewer_.pid()};
  CHoldingProcesses listed(ids, 4, L"tool.exe", L"");
  std::vector<HoldingProcess> shown;
  for (const CHoldingProcesses::ShownProcess& p : listed.ShownProcesses()) shown.push_back({p.pid, p.name});
  ReadBackDialog dialog(shown, nullptr, nullptr);
  ASSERT_EQ(dialog.DoModal(), IDCANCEL);
  // In reverse order; the left-out tool.exe and the unreadable id missing.
  EXPECT_EQ(dialog.ids, (std::vector<std::wstring>{std::to_wstring(viewer_.pid()), std::to_wstring(myTool_.pid())}));
  EXPECT_EQ(dialog.names, (std::vector<std::wstring>{L"Viewer.exe", L"MyTool.exe"}));
  EXPECT_EQ(dialog.caption, L"Programs in use");
  EXPECT_EQ(dialog.tip, L"The programs below are using files of the product.\r\nClose them and continue?");
  EXPECT_EQ(dialog.ok, L"Close");
  EXPECT_EQ(dialog.cancel, L"Cancel");
  EXPECT_EQ(dialog.pidHeader, L"PID");
  EXPECT_EQ(dialog.nameHeader, L"Program");
  EXPECT_EQ(dialog.pidWidth, dialog.listWidth / 6);
  EXPECT_EQ(dialog.nameWidth, dialog.listWidth - dialog.listWidth / 6);
  EXPECT_TRUE(dialog.styles & LVS_REPORT);
  EXPECT_TRUE(dialog.headerShown) << "the column header is hidden";
  // Cancel leaves the outcome at 0.
  EXPECT_EQ(listed.closeSucceeded, 0);
}

TEST_F(KillDialogTest, AProcessStartedAfterTheListWasMadeIsNotEnded) {
  // The list is made, then its process ends and another gets its id before
  // the user presses OK: the check and the end go through one handle, and a
  // process younger than the list is not one of those listed.
  CHoldingProcesses dialog(nullptr, 0, L"", L"");
  Sleep(50);
  HelperProcess later;
  ASSERT_TRUE(CopyInto(Helper32(), kFolder + L"Other\\Later.exe"));
  ASSERT_TRUE(later.Start(kFolder + L"Other\\Later.exe", L"--load", L"kernel32.dll"));
  dialog.pids = {later.pid()};
  dialog.pidCount = 1;
  Log().Take();
  dialog.KillListedProcesses();
  EXPECT_FALSE(later.Ended(1000)) << "a process started after the list was ended";
  const auto records = Log().Take();
  auto logged = [&](int level, const std::string& text) {
    for (const auto& r : records)
      if (r.level == level && r.source == ".\\DialogKillProcess" && r.text == text) return true;
    return false;
  };
  const std::string pid = std::to_string(later.pid());
  EXPECT_TRUE(logged(2, "Process(" + pid + ") started after the list was made: not ended."));
  EXPECT_TRUE(logged(1, "Process " + pid + ", 0, 1"));
  EXPECT_FALSE(logged(1, "Kill Process " + pid));

  // Listed after it started, it is ended.
  CHoldingProcesses listed(nullptr, 0, L"", L"");
  listed.pids = {later.pid()};
  listed.pidCount = 1;
  listed.KillListedProcesses();
  EXPECT_TRUE(later.Ended(5000));
}

}  // namespace
