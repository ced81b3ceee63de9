// The wizard as a user meets it, driven by the GUI driver: a copy of the
// demo installer started in the prefix's language (the test program's
// locale, which the installer inherits), the language dialog (opened in
// that language; OK keeps it), the welcome page, Install, the
// working page (a second Install ignored, Cancel undoing the run and ending
// the wizard with 1602), Install once more, the result, Finish and the exit code; then the installed uninstaller's copy
// in uninstall mode: Uninstall, Finish, the product gone. The texts are the
// language's string table's; screenshots at each page go to the artifacts.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "util/ExitCodes.h"
#include "wizard_test_support.h"

using namespace wizardtest;

namespace {

constexpr wchar_t kUninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::wstring ReadString(const std::wstring& key, const wchar_t* name) {
  wchar_t value[1024] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"";
  return value;
}

bool KeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool AnyMatch(const std::wstring& pattern) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    const LANGID system = GetSystemDefaultLangID();
    // A locale the machine lacks falls back to English without a word: the
    // test names the language it expects.
    wchar_t expected[16] = {};
    if (GetEnvironmentVariableW(L"CORVANE_TEST_LANGID", expected, 16) > 0) {
      ASSERT_EQ(system, static_cast<LANGID>(wcstoul(expected, nullptr, 10))) << "the prefix's system language";
    }
    language_ = FindLanguage(system);
    ASSERT_NE(language_, nullptr) << "no demo table for LANGID " << system;
    ASSERT_TRUE(table_.Load(TablePath(*language_)));
    ASSERT_TRUE(SetDialogFontLink(language_->id));
    artifacts_ = ArtifactDir(language_->suffix);
    log_ = TempPath(L"corvane-wizard.log");
    ASSERT_TRUE(corvane::wintest::StartLogCollector(collector_, FromArgument(CORVANE_COLLECTOR), log_, 1200,
                                                    connected_));
  }

  // Stops the collector and returns what it wrote.
  std::string StopCollector() {
    corvane::wintest::RunToEnd(FromArgument(CORVANE_COLLECTOR), L"--stop");
    collector_.Wait(30000);
    return corvane::wintest::ReadFileBytes(log_);
  }

  std::wstring Text(const char* key) const { return Escaped(table_.Get(key)); }
  std::wstring Shot(const wchar_t* page) const { return L"screenshot " + Quoted(artifacts_ + L"\\" + page + L".png") + L"\n"; }

  const Language* language_ = nullptr;
  TableTexts table_;
  std::wstring artifacts_, log_;
  corvane::wintest::Child collector_;
  corvane::ScopedHandle connected_;
};

TEST_F(Wizard, InstallsAndRemovesTheProductPageByPage) {
  const std::wstring setup = L"C:\\Corvane Download\\Corvane.exe";
  ASSERT_TRUE(CopyInstaller(setup));
  const std::wstring entry = kUninstallRoot + table_.Get("IDS_PRODUCT_CODE");

  // First run: Install, then Cancel while the work runs. The installation
  // stops, what it did is undone, and the wizard ends with 1602.
  {
    corvane::wintest::Child installer;
    ASSERT_TRUE(installer.Start(setup, L""));
    ASSERT_EQ(AcceptLanguageDialog().code, 0) << "no language dialog";
    DriverRun welcome = Drive(L"find title=" + Quoted(table_.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L" timeout=120\n");
    ASSERT_EQ(welcome.code, 0) << "the wizard did not open";
    const HWND wizard = ParseWindow(welcome.Line(0));
    DriverRun working = Drive(L"use " + HandleText(wizard) + L"\nclick 1001\n" +
                              L"state 1006 timeout=120 => visible enabled\nstate 1001\nstate 1005\n" + Shot(L"working"));
    ASSERT_EQ(working.code, 0) << "no progress bar after Install";
    EXPECT_EQ(working.Line(1), L"visible disabled") << "Install";
    EXPECT_EQ(working.Line(2), L"visible enabled") << "Cancel";
    // A second Install is ignored; Cancel stops the run.
    HWND install = GetDlgItem(wizard, 1001), cancel = GetDlgItem(wizard, 1005);
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), reinterpret_cast<LPARAM>(install));
    PostMessageW(wizard, WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    EXPECT_EQ(installer.Wait(300000), corvane::kExitUserCancelled);
    EXPECT_FALSE(KeyExists(entry)) << "the cancelled installation left its uninstall entry";
  }

  corvane::wintest::Child installer;
  ASSERT_TRUE(installer.Start(setup, L""));

  DriverRun language = AcceptLanguageDialog();
  ASSERT_EQ(language.code, 0) << "no language dialog";
  EXPECT_EQ(language.Line(1), Text("IDS_UI_TITLE_SELECT_LANG"));

  // Welcome: the title, the tip and the buttons of mode 1.
  DriverRun welcome = Drive(L"find title=" + Quoted(table_.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L" timeout=120\n" +
                            L"text\ntext 1003\ntext 1001\ntext 1005\n"
                            L"state 1001\nstate 1005\nstate 1002\nstate 1007\nstate 1006\nrect\nworkarea\n" +
                            Shot(L"welcome"));
  ASSERT_EQ(welcome.code, 0) << "the wizard did not open";
  const HWND wizard = ParseWindow(welcome.Line(0));
  EXPECT_EQ(welcome.Line(1), Text("IDS_MAIN_UI_INSTALL_TITLE"));
  EXPECT_EQ(welcome.Line(2), Text("IDS_WELCOME"));
  EXPECT_EQ(welcome.Line(3), Text("IDS_INSTALL"));
  EXPECT_EQ(welcome.Line(4), Text("IDS_CANCEL"));
  EXPECT_EQ(welcome.Line(5), L"visible enabled") << "Install";
  EXPECT_EQ(welcome.Line(6), L"visible enabled") << "Cancel";
  EXPECT_EQ(welcome.Line(7).substr(0, 6), L"hidden") << "Uninstall";
  EXPECT_EQ(welcome.Line(8).substr(0, 6), L"hidden") << "Finish";
  EXPECT_EQ(welcome.Line(9).substr(0, 6), L"hidden") << "the progress bar";
  // In the middle of the work area of the test's screen (1024 x 768, no task
  // bar), where the language dialog was too.
  EXPECT_EQ(welcome.Line(11), L"0 0 1024 768") << "the screen's work area";
  const RECT placed = ParseRect(welcome.Line(10)), work = ParseRect(welcome.Line(11));
  EXPECT_TRUE(CentredIn(placed, work)) << Describe(placed) << " in " << Describe(work);

  // The demo logo (240 x 64, smaller than the logo area) at its natural
  // size, horizontally centred, touching the area's top.
  RECT area = {};
  ASSERT_TRUE(GetWindowRect(GetDlgItem(wizard, 1004), &area));
  const RECT logo = ColourExtent(area, RGB(11, 61, 110));
  EXPECT_EQ(logo.right - logo.left, 240);
  EXPECT_EQ(logo.bottom - logo.top, 64);
  EXPECT_EQ(logo.top, 0);
  EXPECT_LE(std::abs(logo.left - ((area.right - area.left) - 240) / 2), 1) << "left edge at " << logo.left;

  // Install again: this time the work runs to its end.
  DriverRun working = Drive(L"use " + HandleText(wizard) + L"\nclick 1001\n" +
                            L"state 1006 timeout=120 => visible enabled\ntext 1003\n");
  ASSERT_EQ(working.code, 0) << "no progress bar after Install";
  EXPECT_EQ(working.Line(1), Text("IDS_TIP_INSTALLING_PRODUCT"));

  // The result, and Finish.
  corvane::ScopedHandle process = OpenWindowProcess(wizard);
  DriverRun finished =
      Drive(L"use " + HandleText(wizard) + L"\ntext 1003 timeout=900 => " + Quoted(Text("IDS_INSTALL_OK")) + L"\n" +
            L"text 1007\nstate 1007\nstate 1001\nstate 1005\nstate 1006\n" + Shot(L"finished") +
            L"click 1007\ngone timeout=60\n");
  EXPECT_EQ(finished.code, 0);
  EXPECT_EQ(finished.Line(0), Text("IDS_INSTALL_OK"));
  EXPECT_EQ(finished.Line(1), Text("IDS_FINISH"));
  EXPECT_EQ(finished.Line(2), L"visible enabled") << "Finish";
  EXPECT_EQ(finished.Line(3).substr(0, 6), L"hidden") << "Install";
  EXPECT_EQ(finished.Line(4).substr(0, 6), L"hidden") << "Cancel";
  EXPECT_EQ(finished.Line(5).substr(0, 7), L"visible") << "the progress bar";
  EXPECT_EQ(installer.Wait(120000), corvane::kExitSuccess);

  // Installed: the uninstall entry under the table's product name.
  ASSERT_TRUE(KeyExists(entry));
  EXPECT_EQ(ReadString(entry, L"DisplayName"), table_.Get("IDS_PRODUCT_NAME"));
  std::wstring uninstaller = ReadString(entry, L"UninstallString");
  if (uninstaller.size() > 2 && uninstaller.front() == L'"') uninstaller = uninstaller.substr(1, uninstaller.size() - 2);
  ASSERT_TRUE(Exists(uninstaller)) << WideToUtf8(uninstaller);

  // Mode 3: the installed uninstaller starts its copy and ends; the copy
  // opens with Uninstall and Cancel only.
  EXPECT_EQ(corvane::wintest::RunToEnd(uninstaller, L""), corvane::kExitSuccess);
  DriverRun removal = Drive(L"find title=" + Quoted(table_.Get("IDS_MAIN_UI_UNINSTALL_TITLE")) + L" timeout=120\n" +
                            L"text 1003\ntext 1002\nstate 1002\nstate 1005\nstate 1001\nstate 1007\nstate 1006\n" +
                            Shot(L"uninstall"));
  ASSERT_EQ(removal.code, 0) << "no uninstall wizard";
  const HWND remover = ParseWindow(removal.Line(0));
  EXPECT_EQ(removal.Line(1), Text("IDS_WELCOME_UNINSTALL"));
  EXPECT_EQ(removal.Line(2), Text("IDS_UNINSTALL"));
  EXPECT_EQ(removal.Line(3), L"visible enabled") << "Uninstall";
  EXPECT_EQ(removal.Line(4), L"visible enabled") << "Cancel";
  EXPECT_EQ(removal.Line(5).substr(0, 6), L"hidden") << "Install";
  EXPECT_EQ(removal.Line(6).substr(0, 6), L"hidden") << "Finish";
  EXPECT_EQ(removal.Line(7).substr(0, 6), L"hidden") << "the progress bar";

  corvane::ScopedHandle copy = OpenWindowProcess(remover);
  DriverRun removed = Drive(L"use " + HandleText(remover) + L"\nclick 1002\n" + L"text 1003 timeout=900 => " +
                            Quoted(Text("IDS_UNINSTALL_OK")) + L"\nstate 1007\nstate 1002\nstate 1005\n" +
                            Shot(L"uninstalled") + L"click 1007\ngone timeout=60\n");
  EXPECT_EQ(removed.code, 0);
  EXPECT_EQ(removed.Line(0), Text("IDS_UNINSTALL_OK"));
  EXPECT_EQ(removed.Line(1), L"visible enabled") << "Finish";
  EXPECT_EQ(removed.Line(2).substr(0, 6), L"hidden") << "Uninstall";
  EXPECT_EQ(removed.Line(3).substr(0, 6), L"hidden") << "Cancel";
  EXPECT_EQ(WaitExit(copy.Get(), 120000), corvane::kExitSuccess);

  // The product is gone, and the copy with it.
  EXPECT_FALSE(KeyExists(entry));
  EXPECT_FALSE(Exists(uninstaller));
  // (An elevated run places the copy below the Windows directory.)
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring copies = std::wstring(windows) + L"\\Uinstallation_*";
  for (int i = 0; i < 300 && AnyMatch(copies); ++i) Sleep(200);
  EXPECT_FALSE(AnyMatch(copies)) << "the uninstallation copy deleted itself";

  // What the log shows: Install pressed three times and the engine run
  // twice, the first run cancelled and undone.
  const std::string log = StopCollector();
  EXPECT_EQ(Count(log, "CCorvaneDlg::OnBtnInstall()"), 3u);
  EXPECT_EQ(Count(log, "CPackageExecutor::Install()->CloseAppBeforeInstallation"), 2u);
  EXPECT_EQ(Count(log, "CCorvaneDlg::OnCancel()->Cancelled: the installation stops and what it did is undone."), 1u);
  EXPECT_EQ(Count(log, "CPackageExecutor::Rollback()->Undoing"), 1u);
  EXPECT_EQ(Count(log, "CCorvaneDlg::OnBtnUninstall()"), 1u);
}

}  // namespace
