// CheckOccupiedModules end to end, on the demo package's configuration: real
// processes hold a product module at its configured path (32-bit and, on a
// 64-bit system, 64-bit ones), the real OS proxy of the package names them,
// and the kill dialog is driven as a person would, by GuiDriver from outside
// (or, in a tree without GuiDriver, from a second thread of the test):
// OK ends them, Cancel cancels the installation, holders on the exclude list
// are ended without a dialog, and modules that stay held cancel it after
// four rounds. The OS proxy is unregistered after every check.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <objidl.h>
#include <gdiplus.h>

#include <atomic>
#include <functional>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "package/PackageParser.h"
#include "engine/OsProxy.h"
#include "occupancy_test_support.h"
#include "support/CodePageString.h"
#include "ui/DialogKillProcess.h"
#include "util/LogText.h"

using namespace enginetest;
using namespace occtest;

namespace {

const std::wstring kFolder = L"C:\\Corvane Check\\";
// A dialog window of this process (the kill dialog is the only one), or null.
HWND OwnDialog() {
  for (HWND window = FindWindowW(L"#32770", nullptr); window; window = FindWindowExW(nullptr, window, L"#32770", nullptr)) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId()) return window;
  }
  return nullptr;
}

std::wstring GuiDriver() {
#ifdef CORVANE_GUI_DRIVER
  return Argument(CORVANE_GUI_DRIVER);
#else
  const char* path = std::getenv("CORVANE_GUI_DRIVER");
  return path ? Argument(path) : std::wstring();
#endif
}

std::wstring ArtifactPath(const std::wstring& leaf) { return Argument(CORVANE_OCC_ARTIFACTS) + L"\\" + leaf; }

int CountText(const std::vector<corvane::LogRecord>& records, const std::string& source, const std::string& part) {
  int n = 0;
  for (const auto& r : records)
    if (r.source == source && r.text.find(part) != std::string::npos) ++n;
  return n;
}

// The kill dialog's texts as GuiDriver answers them (UTF-8; CR LF as \r\n):
// the English table's unless changed.
struct Texts {
  std::string title = "Programs in use";
  std::string tip = "The programs below are using files of the product.\\r\\nClose them and continue?";
  std::string ok = "Close", cancel = "Cancel", header = "PID | Program";
};

std::wstring Wide(const std::string& utf8) {
  std::wstring out(utf8.size(), L'\0');
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0],
                              static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  // GuiDriver's escapes for CR and LF.
  for (size_t at; (at = out.find(L"\\r\\n")) != std::wstring::npos;) out.replace(at, 4, L"\r\n");
  return out;
}

std::string Utf8(const std::wstring& text) {
  std::string out(text.size() * 4 + 1, '\0');
  int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0],
                              static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// The window as PNG, through GDI+ (a Windows component).
bool SavePng(HWND window, const std::wstring& path) {
  using namespace Gdiplus;
  GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (GdiplusStartup(&token, &input, nullptr) != Ok) return false;
  RECT rect = {};
  GetWindowRect(window, &rect);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, rect.right - rect.left, rect.bottom - rect.top);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top, SRCCOPY);
  SelectObject(memory, old);
  bool saved = false;
  {
    Bitmap image(bitmap, nullptr);
    const CLSID png = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
    saved = image.Save(path.c_str(), &png, nullptr) == Ok;
  }
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  GdiplusShutdown(token);
  return saved;
}

// The fallback driver: waits for the kill dialog, compares its texts,
// prints the list's rows ("ID | NAME", UTF-8) to `output`, saves the
// screenshot and presses `button`. 0 when everything matched, else 1 with
// the differences in `output`.
long DriveOnThread(const Texts& texts, int button, const std::wstring& png, std::string* output) {
  HWND dialog = nullptr;
  for (int i = 0; i < 1200 && !dialog; ++i) {
    HWND found = OwnDialog();
    if (found && IsWindowVisible(found)) dialog = found;
    else Sleep(100);
  }
  if (!dialog) {
    *output = "no dialog";
    return 1;
  }
  Sleep(300);  // let it paint
  std::string problems;
  auto expect = [&](const char* what, const std::wstring& got, const std::string& wanted) {
    if (got != Wide(wanted)) problems += std::string(what) + ": " + Utf8(got) + "\n";
  };
  expect("title", WindowText(dialog), texts.title);
  expect("tip", WindowText(GetDlgItem(dialog, 1009)), texts.tip);
  expect("ok", WindowText(GetDlgItem(dialog, IDOK)), texts.ok);
  expect("cancel", WindowText(GetDlgItem(dialog, IDCANCEL)), texts.cancel);
  HWND list = GetDlgItem(dialog, 1008);
  std::wstring header;
  for (int column = 0; column < 2; ++column) {
    wchar_t text[256] = {};
    LVCOLUMNW info = {};
    info.mask = LVCF_TEXT;
    info.pszText = text;
    info.cchTextMax = 256;
    SendMessageW(list, LVM_GETCOLUMNW, column, reinterpret_cast<LPARAM>(&info));
    header += (column ? L" | " : L"") + std::wstring(text);
  }
  expect("header", header, texts.header);
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    std::wstring line;
    for (int column = 0; column < 2; ++column) {
      wchar_t text[512] = {};
      LVITEMW item = {};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = 512;
      SendMessageW(list, LVM_GETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
      line += (column ? L" | " : L"") + std::wstring(text);
    }
    *output += Utf8(line) + "\n";
  }
  if (!png.empty() && !SavePng(dialog, png)) problems += "no screenshot\n";
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  for (int i = 0; i < 1200 && IsWindow(dialog); ++i) Sleep(100);
  *output += problems;
  return problems.empty() && !IsWindow(dialog) ? 0 : 1;
}

// GuiDriver running a script against the kill dialog while the test's
// thread shows it. Should the driver fail or end early, a watchdog closes a
// dialog that is still open, so that the check returns (as Cancel).
class DialogDriver {
 public:
  // `script` for GuiDriver; without GuiDriver in the build the same checks
  // (`texts`, the list, the screenshot `png` when given, pressing `button`)
  // run on a thread of the test with plain Win32 calls.
  bool Start(const std::string& script, const Texts& texts, int button, const std::wstring& png) {
    if (GuiDriver().empty()) {
      watchdog_ = std::thread([=] {
        std::string output;
        code_ = DriveOnThread(texts, button, png, &output);
        output_ = output;
        if (code_ != 0) CloseWhileRunning();
      });
      return true;
    }
    scriptPath_ = corvane::wintest::TempPath(L"corvane-occupancy-" + std::to_wstring(GetCurrentProcessId()) + L".txt");
    outputPath_ = scriptPath_ + L".out";
    if (!corvane::wintest::WriteFileBytes(scriptPath_, script)) return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    corvane::ScopedFileHandle out(CreateFileW(outputPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                              CREATE_ALWAYS, 0, nullptr));
    if (!out || !driver_.Start(GuiDriver(), L"run \"" + scriptPath_ + L"\"", out.Get())) return false;
    watchdog_ = std::thread([this] {
      code_ = driver_.Wait(180000);
      CloseWhileRunning();
    });
    return true;
  }
  // The driver's exit code, after the check has returned.
  long Finish(std::string* output) {
    done_ = true;
    if (watchdog_.joinable()) watchdog_.join();
    if (scriptPath_.empty()) {
      *output = output_;
      return code_;
    }
    *output = corvane::wintest::ReadFileBytes(outputPath_);
    DeleteFileW(scriptPath_.c_str());
    DeleteFileW(outputPath_.c_str());
    return code_;
  }
  bool watchdogClosed() const { return watchdogClosed_; }
  ~DialogDriver() {
    done_ = true;
    if (watchdog_.joinable()) watchdog_.join();
  }

 private:
  // Once the driver has ended: a dialog still open after 30 s is closed.
  // (After the driver's click the engine ends the holders and asks the OS
  // proxy again before the check returns; on a loaded machine that took
  // longer than 5 s.)
  void CloseWhileRunning() {
    for (int i = 0; i < 300 && !done_; ++i) Sleep(100);
    if (done_) return;
    watchdogClosed_ = true;
    while (!done_) {
      if (HWND dialog = OwnDialog()) PostMessageW(dialog, WM_CLOSE, 0, 0);
      Sleep(200);
    }
  }

  corvane::wintest::Child driver_;
  std::string output_;
  std::thread watchdog_;
  std::atomic<bool> done_{false}, watchdogClosed_{false};
  std::atomic<long> code_{-1};
  std::wstring scriptPath_, outputPath_;
};

class OccupancyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveRegistration();
    ASSERT_TRUE(UseTable());
    corvane::CCodePageString modules, proxy, exclude;
    ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetCheckModules(modules, proxy, exclude));
    const std::vector<std::wstring> moduleList = SplitList(modules.GetWide());
    // The product's PKCS #11 module in the 32-bit system directory, and on a
    // 64-bit system its 64-bit twin in the 64-bit one (list entries 1 and 3).
    module32_ = moduleList.at(0);
    ASSERT_NE(module32_.find(L"dravikPkcs11_v1.dll"), std::wstring::npos);
    ASSERT_TRUE(CopyUnredirected(Fixture32(), module32_)) << GetLastError();
    placed_.push_back(module32_);
    if (Wow64() && !Helper64().empty()) {
      module64_ = moduleList.at(2);
      ASSERT_NE(module64_.find(L"dravikPkcs11_v1.dll"), std::wstring::npos);
      ASSERT_TRUE(CopyUnredirected(Fixture64(), module64_)) << GetLastError();
      placed_.push_back(module64_);
    }
    excluded_ = SplitList(exclude.GetWide()).at(0);  // the manager tool
    ASSERT_NE(excluded_.find(L"SelmontKeyManager.exe"), std::wstring::npos);
    Log().Take();
  }
  void TearDown() override {
    // Every check leaves the OS proxy unregistered.
    EXPECT_TRUE(WaitUnregistered()) << "the OS proxy is still registered";
    for (HelperProcess& p : processes_) p.Stop();
    for (const std::wstring& file : placed_) EXPECT_TRUE(DeleteUnredirected(file)) << corvane::ToLogText(file);
    RemoveRegistration();
  }

  // A copy of `helper` at `exe` that loads `dll`.
  bool StartHolder(HelperProcess& process, const std::wstring& helper, const std::wstring& exe,
                   const std::wstring& dll) {
    if (!CopyInto(helper, exe)) return false;
    placed_.push_back(exe);
    return process.Start(exe, L"--load", dll);
  }

  // The script that checks the dialog's texts and list (the English table's
  // texts unless given), saves a screenshot and presses `button`.
  std::string DialogScript(const std::string& png, const char* button, const Texts& texts = {}) {
    return "find title=\"" + texts.title + "\" class=#32770 timeout=120\n"
           "text => \"" + texts.title + "\"\n"
           "text 1009 => \"" + texts.tip + "\"\n"
           "text IDOK => \"" + texts.ok + "\"\n"
           "text IDCANCEL => \"" + texts.cancel + "\"\n"
           "list 1008 header => \"" + texts.header + "\"\n"
           "list 1008\n"
           "echo placed:\nrect\nworkarea\n" +
           (png.empty() ? std::string() : "screenshot \"" + png + "\"\n") +
           "click " + button + "\n"
           "gone timeout=120\n";
  }

  // The wizard's answer to "may these programs be closed?": the kill dialog.
  class KillDialogHost : public CProgressObserver {
   public:
    int OnProgress(int) override { return 1; }
    bool MayClosePrograms(const std::vector<HoldingProcess>& shown, const std::function<void()>& closeThem) override {
      return CDialogKillProcess::AskToClose(shown, closeThem);
    }
  } host_;
  CPackageExecutor engine_{&host_};
  std::unique_ptr<corvane::engine::Context> context_ = std::make_unique<corvane::engine::Context>(
      *corvane::CInstallConfig::GetInstance(), *corvane::CUIConfig::GetInstance(), *CPackageParser::GetInstance(),
      engine_.programFilesDir, &host_);
  int cancelled_ = 0;

  // The occupancy check of an installation; `cancelled_` tells whether it
  // stopped the run.
  int Check() {
    corvane::engine::OccupancyItem item(true, 0);
    cancelled_ = item.Do(*context_).cancelled() ? 1 : 0;
    return 1;
  }
  std::wstring module32_, module64_, excluded_;
  std::vector<std::wstring> placed_;
  HelperProcess processes_[4];
};

// Whether the driver's answers after "placed:" (the dialog's rect, then the
// work area: "X Y WIDTH HEIGHT" each) put the dialog in the middle of the
// work area, to a pixel.
bool PrintedCentred(const std::string& output) {
  const size_t at = output.find("placed:\n");
  long x = 0, y = 0, w = 0, h = 0, wx = 0, wy = 0, ww = 0, wh = 0;
  if (at == std::string::npos ||
      std::sscanf(output.c_str() + at + 8, "%ld %ld %ld %ld\n%ld %ld %ld %ld", &x, &y, &w, &h, &wx, &wy, &ww, &wh) != 8)
    return false;
  const long dx = (x - wx) - ((wx + ww) - (x + w)), dy = (y - wy) - ((wy + wh) - (y + h));
  return w > 0 && h > 0 && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

std::string Utf8Path(const std::wstring& path) {
  std::string out;
  for (wchar_t c : path) out += static_cast<char>(c);  // the artifact folder's path is ASCII
  return out;
}

TEST_F(OccupancyCheckTest, OkInTheDialogEndsTheHoldersAndTheInstallationGoesOn) {
  HelperProcess& holder = processes_[0];
  HelperProcess& bystander = processes_[1];
  ASSERT_TRUE(StartHolder(holder, Helper32(), kFolder + L"Browser.exe", module32_));
  ASSERT_TRUE(StartHolder(bystander, Helper32(), kFolder + L"Editor.exe", L"kernel32.dll"));
  HelperProcess& holder64 = processes_[2];
  if (!module64_.empty()) {
    ASSERT_TRUE(StartHolder(holder64, Helper64(), kFolder + L"Browser64.exe", module64_));
  }

  DialogDriver driver;
  const std::wstring png = ArtifactPath(L"kill_dialog_ok.png");
  ASSERT_TRUE(driver.Start(DialogScript(Utf8Path(png), "IDOK"), Texts(), IDOK, png));
  EXPECT_EQ(Check(), 1);
  std::string output;
  EXPECT_EQ(driver.Finish(&output), 0) << output;
  EXPECT_FALSE(driver.watchdogClosed());

  EXPECT_EQ(cancelled_, 0);
  EXPECT_TRUE(holder.Ended(5000));
  EXPECT_FALSE(bystander.Ended());
  // The dialog listed each holder by id and program name.
  EXPECT_NE(output.find(std::to_string(holder.pid()) + " | Browser.exe"), std::string::npos) << output;
  if (!module64_.empty()) {
    EXPECT_TRUE(holder64.Ended(5000));
    EXPECT_NE(output.find(std::to_string(holder64.pid()) + " | Browser64.exe"), std::string::npos) << output;
  }
  EXPECT_NE(GetFileAttributesW(png.c_str()), INVALID_FILE_ATTRIBUTES) << "no screenshot";
  // It opened in the middle of the screen's work area.
  if (!GuiDriver().empty()) {
    EXPECT_TRUE(PrintedCentred(output)) << output;
  }
  const auto records = Log().Take();
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Kill Process " + std::to_string(holder.pid())), 1);
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Process " + std::to_string(holder.pid()) + ", 0, 0"), 1);
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Process Count 0"), 1);
  EXPECT_EQ(CountText(records, ".\\OsProxy", "COsProxy::Init()-> leaver dwResult = 00000000"), 1);
}

TEST_F(OccupancyCheckTest, CancelInTheDialogEndsNothingAndCancelsTheInstallation) {
  HelperProcess& holder = processes_[0];
  ASSERT_TRUE(StartHolder(holder, Helper32(), kFolder + L"Browser.exe", module32_));

  DialogDriver driver;
  const std::wstring png = ArtifactPath(L"kill_dialog_cancel.png");
  ASSERT_TRUE(driver.Start(DialogScript(Utf8Path(png), "IDCANCEL"), Texts(), IDCANCEL, png));
  EXPECT_EQ(Check(), 1);
  std::string output;
  EXPECT_EQ(driver.Finish(&output), 0) << output;
  EXPECT_FALSE(driver.watchdogClosed());
  EXPECT_NE(output.find(std::to_string(holder.pid()) + " | Browser.exe"), std::string::npos) << output;

  EXPECT_EQ(cancelled_, 1);
  EXPECT_FALSE(holder.Ended(1000));
  const auto records = Log().Take();
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Kill Process"), 0);
}

// The dialog in the language of the active table (here Simplified Chinese).
TEST_F(OccupancyCheckTest, TheDialogSpeaksTheLanguageOfTheActiveTable) {
  ASSERT_TRUE(UseTable(ExtractDir() + L"PackageFiles\\InstallConfig_CN.ini"));
  HelperProcess& holder = processes_[0];
  ASSERT_TRUE(StartHolder(holder, Helper32(), kFolder + L"\u6d4f\u89c8\u5668.exe", module32_));  // "browser"

  Texts chinese;
  chinese.title = u8"\u7a0b\u5e8f\u6b63\u5728\u4f7f\u7528\u4e2d";
  chinese.tip = u8"\u4ee5\u4e0b\u7a0b\u5e8f\u6b63\u5728\u4f7f\u7528\u4ea7\u54c1\u6587\u4ef6\u3002\\r\\n"
                u8"\u662f\u5426\u5173\u95ed\u8fd9\u4e9b\u7a0b\u5e8f\u5e76\u7ee7\u7eed\uff1f";
  chinese.ok = u8"\u5173\u95ed";
  chinese.cancel = u8"\u53d6\u6d88";
  chinese.header = u8"\u8fdb\u7a0bID | \u7a0b\u5e8f\u540d\u79f0";
  DialogDriver driver;
  ASSERT_TRUE(driver.Start(DialogScript(std::string(), "IDCANCEL", chinese), chinese, IDCANCEL, std::wstring()));
  EXPECT_EQ(Check(), 1);
  std::string output;
  EXPECT_EQ(driver.Finish(&output), 0) << output;
  EXPECT_FALSE(driver.watchdogClosed());
  EXPECT_NE(output.find(std::to_string(holder.pid()) + u8" | \u6d4f\u89c8\u5668.exe"), std::string::npos) << output;
  EXPECT_EQ(cancelled_, 1);
  EXPECT_TRUE(UseTable());
}

TEST_F(OccupancyCheckTest, HoldersOnTheExcludeListAreEndedWithoutADialog) {
  HelperProcess& manager = processes_[0];
  ASSERT_TRUE(StartHolder(manager, Helper32(), excluded_, module32_));
  // Whoever shows a dialog now is noted, and the dialog closed.
  std::atomic<bool> done{false}, dialogSeen{false};
  std::thread watch([&] {
    while (!done) {
      if (HWND dialog = OwnDialog()) {
        dialogSeen = true;
        PostMessageW(dialog, WM_CLOSE, 0, 0);
      }
      Sleep(50);
    }
  });
  EXPECT_EQ(Check(), 1);
  done = true;
  watch.join();

  EXPECT_FALSE(dialogSeen);
  EXPECT_EQ(cancelled_, 0);
  EXPECT_TRUE(manager.Ended(5000));
  const auto records = Log().Take();
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Kill Process " + std::to_string(manager.pid())), 1);
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "excluded = true") >= 1, true);
}

TEST_F(OccupancyCheckTest, ModulesStillHeldAfterFourRoundsCancelTheInstallation) {
  HelperProcess& holder = processes_[0];
  ASSERT_TRUE(StartHolder(holder, Helper32(), kFolder + L"Browser.exe", module32_));
  // A second process takes the module over the moment the holder ends: the
  // holders, as a group, cannot be made to let go of it.
  HelperProcess& standby = processes_[1];
  ASSERT_TRUE(CopyInto(Standby(), kFolder + L"Updater.exe"));
  placed_.push_back(kFolder + L"Updater.exe");
  ASSERT_TRUE(standby.Start(kFolder + L"Updater.exe", std::to_wstring(holder.pid()), module32_));

  DialogDriver driver;
  const std::wstring png = ArtifactPath(L"kill_dialog_held.png");
  ASSERT_TRUE(driver.Start(DialogScript(Utf8Path(png), "IDOK"), Texts(), IDOK, png));
  EXPECT_EQ(Check(), 1);
  std::string output;
  EXPECT_EQ(driver.Finish(&output), 0) << output;

  EXPECT_EQ(cancelled_, 1);
  EXPECT_TRUE(holder.Ended(5000));
  EXPECT_FALSE(standby.Ended()) << "only the listed processes are ended";
  const auto records = Log().Take();
  // The first question, the one before ending (OK), and four rounds.
  EXPECT_EQ(CountText(records, ".\\OsProxy", "COsProxy::EnumProcessOcupyingModules()->Enter"), 6);
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Process Count 1"), 1);
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Kill Process " + std::to_string(standby.pid())), 0);
}

TEST_F(OccupancyCheckTest, NobodyHoldingAModuleShowsNothing) {
  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(cancelled_, 0);
  const auto records = Log().Take();
  EXPECT_EQ(CountText(records, ".\\OsProxy", "COsProxy::EnumProcessOcupyingModules()->Leave hr = 00000000"), 1);
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", "Process"), 0);
}

}  // namespace

namespace {

// Whether anything answers to `path` in this process's view of the file
// system or in the native one.
bool ThereInEitherView(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  PVOID saved = nullptr;
  using DisableFn = BOOL(WINAPI*)(PVOID*);
  using RevertFn = BOOL(WINAPI*)(PVOID);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto disable = reinterpret_cast<DisableFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
  auto revert = reinterpret_cast<RevertFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
  if (!disable || !revert || !disable(&saved)) return false;
  const bool there = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  revert(saved);
  return there;
}

const char kSkipped[] =
    "CPackageExecutor::CheckOccupiedModules()->None of the modules exists: no process can hold one, the OS proxy is "
    "not asked.";

}  // namespace

// A fresh installation: no module of the list is on the disk, so no process
// can hold one. The OS proxy is neither started nor registered, the log says
// why, and the installation goes on.
TEST_F(OccupancyCheckTest, WithNoModuleOnTheDiskTheOsProxyIsNotAsked) {
  for (const std::wstring& file : placed_) ASSERT_TRUE(DeleteUnredirected(file)) << corvane::ToLogText(file);
  placed_.clear();
  corvane::CCodePageString modules, proxy, exclude;
  ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetCheckModules(modules, proxy, exclude));
  for (const std::wstring& module : SplitList(modules.GetWide()))
    ASSERT_FALSE(ThereInEitherView(module)) << corvane::ToLogText(module) << " is on the disk";

  EXPECT_EQ(Check(), 1);
  EXPECT_EQ(cancelled_, 0);
  EXPECT_FALSE(Registered());
  const auto records = Log().Take();
  EXPECT_EQ(CountText(records, ".\\PackageExecutor", kSkipped), 1);
  EXPECT_EQ(CountText(records, ".\\OsProxy", ""), 0) << "the OS proxy was started";
  EXPECT_EQ(CountText(records, ".\\DialogKillProcess", ""), 0);
}

// Only the 64-bit module is on the disk, in the native system directory that
// this 32-bit process does not see under its name, and a 64-bit program holds
// it: the OS proxy is asked, and Cancel cancels the installation.
TEST_F(OccupancyCheckTest, AModuleOnlyTheNativeViewShowsIsStillAskedFor) {
  if (module64_.empty()) GTEST_SKIP() << "needs a 64-bit system and the 64-bit helper";
  ASSERT_TRUE(DeleteUnredirected(module32_));
  placed_.erase(placed_.begin());
  ASSERT_EQ(GetFileAttributesW(module64_.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the 64-bit module is visible without switching redirection off";
  HelperProcess& holder64 = processes_[0];
  ASSERT_TRUE(StartHolder(holder64, Helper64(), kFolder + L"Browser64.exe", module64_));

  DialogDriver driver;
  ASSERT_TRUE(driver.Start(DialogScript(std::string(), "IDCANCEL"), Texts(), IDCANCEL, std::wstring()));
  EXPECT_EQ(Check(), 1);
  std::string output;
  EXPECT_EQ(driver.Finish(&output), 0) << output;
  EXPECT_NE(output.find(std::to_string(holder64.pid()) + " | Browser64.exe"), std::string::npos) << output;
  EXPECT_EQ(cancelled_, 1);
  EXPECT_FALSE(holder64.Ended(1000));
  const auto records = Log().Take();
  EXPECT_EQ(CountText(records, ".\\PackageExecutor", kSkipped), 0);
}
