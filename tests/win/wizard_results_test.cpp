// How the wizard ends, in this process on the demo package (English table
// with "OpenUrlWhenInstalled" = 1), installing and removing the demo product
// for real: the result text of a visible wizard (read with the GUI driver,
// screenshot of each), the exit code, the balloon of a silent run (the
// program's Shell_NotifyIconW import recorded), and the bank's page, which
// only a successful installation opens when the wizard closes.
//
// The cases run in order on one machine:
//   a cancelled wizard; an installation needing a restart (an older build of
//   the shared library kept loaded by another program), visible and silent;
//   an installation and a removal that fail (a product file held open by
//   this program, without sharing deletion), visible and silent; an
//   unattended installation (/QUIET), which shows nothing at all.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "package/PackageParser.h"
#include "notify_recorder.h"
#include "ui/CorvaneDlg.h"
#include "util/ExitCodes.h"
#include "util/ScopedHandle.h"
#include "util/Unattended.h"
#include "watched_wizard.h"
#include "wizard_test_support.h"

using namespace wizardtest;

namespace {

// The browsers running now (Internet Explorer, which opens the bank's page).
std::vector<DWORD> Browsers() {
  std::vector<DWORD> found;
  corvane::ScopedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  if (snapshot.Get() == INVALID_HANDLE_VALUE || !Process32FirstW(snapshot.Get(), &entry)) return found;
  do {
    if (_wcsicmp(entry.szExeFile, L"iexplore.exe") == 0) found.push_back(entry.th32ProcessID);
  } while (Process32NextW(snapshot.Get(), &entry));
  return found;
}

// Whether a browser came up within `milliseconds`; every one found is ended.
bool BrowserOpened(DWORD milliseconds) {
  std::vector<DWORD> running = Browsers();
  for (DWORD waited = 0; running.empty() && waited < milliseconds; waited += 100) {
    Sleep(100);
    running = Browsers();
  }
  for (DWORD id : running) {
    corvane::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process) {
      TerminateProcess(process.Get(), 0);
      WaitForSingleObject(process.Get(), 10000);
    }
  }
  return !running.empty();
}

std::wstring Expand(const wchar_t* text) {
  wchar_t out[MAX_PATH] = {};
  ExpandEnvironmentStringsW(text, out, MAX_PATH);
  return out;
}

// An older build (3.0.0.6) of the product's shared library in the 32-bit
// system folder, loaded by another program while the wizard runs.
class OlderLibraryHeld {
 public:
  bool Start() {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring library = std::wstring(system) + L"\\dravikcomm.dll";
    const std::wstring ready = corvane::wintest::TempPath(L"corvane-wizard-holder.ready");
    DeleteFileW(ready.c_str());
    if (!CopyFileW(FromArgument(CORVANE_OLDER_DRAVIKCOMM).c_str(), library.c_str(), FALSE)) return false;
    if (!holder_.Start(FromArgument(CORVANE_MODULE_HOLDER), L"\"" + library + L"\" \"" + ready + L"\"")) return false;
    // The holder makes the file once the library is loaded.
    for (int i = 0; i < 300; ++i, Sleep(100))
      if (GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    return false;
  }

 private:
  corvane::wintest::Child holder_;
};

struct Case {
  const char* name;
  int mode;    // 1 install, 3 uninstall
  int silent;
  enum Condition { kCancelled, kOlderLibraryHeld, kProductFileHeld, kUnattended } condition;
  const char* tip;      // the result text (visible), or the balloon's (silent); null: none
  int exitCode;
  bool browser;         // the bank's page opened at the end
};

class WizardResults : public ::testing::Test {
 protected:
  // The package's English table is the one with the switch set: the engine
  // makes the package's tables active again during its shortcut step.
  void SetUp() override {
    ASSERT_TRUE(corvane::wintest::RecordNotifyCalls());
    ASSERT_TRUE(table_.Load(TablePath(*FindLanguage(1033))));
    original_ = corvane::wintest::ReadFileBytes(PackageTable());
    ASSERT_FALSE(original_.empty());
    ASSERT_TRUE(CopyFileW((FromArgument(CORVANE_WIZARD_DATA_DIR) + L"\\OpenUrlWhenInstalled\\InstallConfig_EN.ini").c_str(),
                          PackageTable().c_str(), FALSE));
    CPackageParser::GetInstance()->GetInstallCfgFile(1033, 0);
    BrowserOpened(0);
    // The bank's page opens only with the desktop user's token: this desktop
    // has the user's shell.
    ASSERT_TRUE(shell_.Start()) << "no shell window can be set here";
  }
  void TearDown() override {
    corvane::wintest::WriteFileBytes(PackageTable(), original_);
    CPackageParser::GetInstance()->GetInstallCfgFile(1033, 0);
    enginetest::UseTable();
  }
  enginetest::DesktopShell shell_;
  static std::wstring PackageTable() { return enginetest::ExtractDir() + L"PackageFiles\\InstallConfig_EN.ini"; }

  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    OlderLibraryHeld older;
    if (c.condition == Case::kOlderLibraryHeld) {
      ASSERT_TRUE(older.Start()) << "the older library is not held";
    }
    corvane::ScopedFileHandle held;
    if (c.condition == Case::kProductFileHeld) {
      held.Reset(CreateFileW(Expand(L"%ProgramFiles%\\DRAVIKEbankTools\\Selmont\\Res\\Logo.png").c_str(), GENERIC_READ,
                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(held) << "the product's logo is not installed";
    }
    const size_t notified = corvane::wintest::NotifyCalls().size();
    // /QUIET: nothing may show, the bank's page included.
    corvane::SetUnattended(c.condition == Case::kUnattended);

    WatchedWizard dialog(c.mode, c.silent);
    DriverRun run;
    if (c.silent) {
      dialog.DoModal();
      EXPECT_FALSE(dialog.everVisible) << "a silent wizard was made visible";
    } else {
      const std::wstring title = table_.Get(c.mode == 1 ? "IDS_MAIN_UI_INSTALL_TITLE" : "IDS_MAIN_UI_UNINSTALL_TITLE");
      const std::wstring shot = L"screenshot " + Quoted(ArtifactDir(L"results") + L"\\" + Widen(c.name) + L".png") + L"\n";
      std::wstring script = L"find pid=" + std::to_wstring(GetCurrentProcessId()) + L" class=#32770 title=" +
                            Quoted(title) + L" timeout=60\n";
      if (c.condition == Case::kCancelled) {
        script += shot + L"click 1005\ngone timeout=30\n";
      } else {
        script += (c.mode == 1 ? L"click 1001\n" : L"click 1002\n");
        // Finish comes a moment before the result's text: the text is
        // waited for, so that it is never read half-way through its change.
        script += L"state 1007 timeout=900 => \"visible enabled\"\n";
        script += c.tip ? L"text 1003 timeout=60 => " + Quoted(Escaped(table_.Get(c.tip))) + L"\n" : L"text 1003\n";
        script += shot + L"click 1007\ngone timeout=60\n";
      }
      RunModalWhile(dialog, [&] { run = Drive(script); });
      EXPECT_EQ(run.code, 0);
      if (c.tip) {
        EXPECT_EQ(run.Line(2), Escaped(table_.Get(c.tip)));
      }
    }
    corvane::SetUnattended(false);
    EXPECT_EQ(dialog.GetExitCode(), c.exitCode);
    EXPECT_EQ(BrowserOpened(c.browser ? 15000 : 3000), c.browser) << "the bank's page";

    // A silent run tells a successful installation in a balloon; nothing
    // else shows one.
    std::vector<corvane::wintest::NotifyCall> calls = corvane::wintest::NotifyCalls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(notified));
    if (c.silent && c.tip) {
      ASSERT_EQ(calls.size(), 3u);
      EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_MODIFY));
      EXPECT_EQ(calls[1].text, table_.Get(c.tip));
      EXPECT_EQ(calls[1].title, table_.Get("IDS_MAIN_UI_INSTALL_TITLE"));
    } else {
      EXPECT_TRUE(calls.empty()) << calls.size() << " tray calls";
    }
  }

  static std::wstring Widen(const char* text) { return std::wstring(text, text + strlen(text)); }

  TableTexts table_;
  std::string original_;
};

TEST_F(WizardResults, EachEndShowsItsTextAndOnlyASuccessOpensTheBanksPage) {
  const Case cases[] = {
      {"cancelled", 1, 0, Case::kCancelled, nullptr, corvane::kExitUserCancelled, false},
      {"install_reboot", 1, 0, Case::kOlderLibraryHeld, "IDS_REBOOT", corvane::kExitRebootRequired, true},
      // Silent, the balloon says the product is installed, restart or not.
      {"install_reboot_silent", 1, 1, Case::kOlderLibraryHeld, "IDS_INSTALL_OK", corvane::kExitRebootRequired, true},
      {"install_failed", 1, 0, Case::kProductFileHeld, "IDS_INSTALL_FAILED", corvane::kExitFailed, false},
      {"install_failed_silent", 1, 1, Case::kProductFileHeld, nullptr, corvane::kExitFailed, false},
      {"uninstall_failed", 3, 0, Case::kProductFileHeld, "IDS_UNINSTALL_FAILED", corvane::kExitFailed, false},
      {"uninstall_failed_silent", 3, 1, Case::kProductFileHeld, nullptr, corvane::kExitFailed, false},
      // An unattended installation succeeds without a balloon or a browser.
      {"install_quiet", 1, 1, Case::kUnattended, nullptr, corvane::kExitSuccess, false},
  };
  for (const Case& c : cases) {
    Run(c);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
