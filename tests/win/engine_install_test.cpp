// The install sequence on the demo package, in-process: the steps in their
// order with their progress values and log lines, file-system redirection
// off or on where the sequence needs it, the early return of a cancelled
// occupancy check, and a failed deployment reported as a failed installation.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/Unattended.h"
#include "support/CodePageString.h"

using namespace enginetest;
using corvane::CInstallFileInfo;

namespace installtest {

// A file that exists only in the 32-bit system folder: this thread sees it
// under System32 exactly while file-system redirection is on.
std::wstring RedirectionMarker() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return std::wstring(system) + L"\\corvane-redirection-marker.txt";
}

bool RedirectionOn() { return GetFileAttributesW(RedirectionMarker().c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace installtest

namespace {

using installtest::RedirectionOn;

constexpr char kStepPrefix[] = "CPackageExecutor::Install()->";

std::string Narrow(const std::wstring& text) { return corvane::ToLogText(text); }
bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Dump(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// The sequence as the user-visible trace shows it: every log line of Install
// ("CPackageExecutor::Install()->...", without the prefix) and every progress
// report ("progress N"), interleaved in the order they happened, together
// with the redirection state at each report.
class TracingObserver : public CProgressObserver {
 public:
  int OnProgress(int percent) override {
    TakeLog();
    trace.push_back("progress " + std::to_string(percent));
    percents.push_back(percent);
    redirected.push_back(RedirectionOn());
    return 1;
  }
  void TakeLog() {
    for (const corvane::LogRecord& r : Log().Take()) {
      all.push_back(r);
      if (r.source == ".\\PackageExecutor" && r.text.rfind(kStepPrefix, 0) == 0)
        trace.push_back(r.text.substr(sizeof kStepPrefix - 1));
    }
  }
  std::vector<std::string> trace;
  std::vector<int> percents;
  std::vector<bool> redirected;
  std::vector<corvane::LogRecord> all;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    // The manager tool starts only with the desktop user's token.
    ASSERT_TRUE(shell_.Start()) << "no shell window can be set here";
    ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetFiles(files_));
    ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetUninstall(uninstall_));
    if (OsBits() == 64) {
      wchar_t wow[MAX_PATH] = {};
      ASSERT_GT(GetSystemWow64DirectoryW(wow, MAX_PATH), 0u);
      const std::wstring marker = std::wstring(wow) + L"\\corvane-redirection-marker.txt";
      HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      CloseHandle(file);
      ASSERT_TRUE(RedirectionOn()) << "the test thread starts with redirection on";
    }
    Log().Take();
  }

  // Back to a machine without the product for the next test.
  void TearDown() override { RemoveProduct(files_); }

  // The product's own file in program files, and a native 64-bit one.
  std::wstring ManagerTool() const { return Dest(L"\\SelmontKeyManager.exe"); }
  std::wstring Dest(const std::wstring& leaf) const { return DestOf(files_, leaf); }

  DesktopShell shell_;
  std::vector<CInstallFileInfo> files_;
  CInstallFileInfo uninstall_;
  TracingObserver observer_;
};

// The trace of a run to the end (the mended failure line aside).
const std::vector<std::string> kCompleteTrace = {
    "CloseAppBeforeInstallation",
    "progress 25",
    "DeployFiles",
    "progress 48",
    "RegisterFiles",
    "SetShortcut",
    "progress 75",
    "SetRegistry",
    "progress 85",
    "RegisterRootCert",
    "AddTrustedSites",
    "SetChromeRegistry",
    "SetChromeFile",
    "progress 90",
    "StartAppAfterInstallation",
    "RebuildIconCache",
    "progress 100",
    "Finished!",
};

std::string TaskPresent(const std::wstring& managerTool) {
  return "task.present DravikQxAutoRunTask \"application=" + Narrow(managerTool) +
         "\" \"parameters=/RunMode AutoRun\"\n";
}

TEST_F(InstallTest, RunsEveryStepInOrderWithItsProgressAndRedirection) {
  CPackageExecutor engine(&observer_);
  const int result = engine.Install();
  observer_.TakeLog();

  EXPECT_EQ(result, 1);
  EXPECT_EQ(engine.cancelled, 0);
  EXPECT_EQ(observer_.percents, (std::vector<int>{25, 48, 75, 85, 90, 100}));
  EXPECT_EQ(observer_.trace, kCompleteTrace) << Dump(observer_.trace);

  if (OsBits() == 64) {
    // Off from DeployFiles to RebuildIconCache, and on again once Install
    // returns.
    EXPECT_EQ(observer_.redirected, std::vector<bool>(6, false));
    EXPECT_TRUE(RedirectionOn());
    // The native 64-bit module landed in the native System32.
    corvane::ScopedWow64FsRedirectionOff native;
    EXPECT_TRUE(Exists(Dest(L"\\dravikPkcs11_v1.dll"))) << Narrow(Dest(L"\\dravikPkcs11_v1.dll"));
  }

  // What the user finds afterwards: the product, its uninstaller, the
  // manager tool running and the task that starts it again.
  EXPECT_TRUE(Exists(ManagerTool()));
  EXPECT_TRUE(Exists(uninstall_.dest.GetWide()));
  std::string printed;
  EXPECT_EQ(ProbeCheck(TaskPresent(ManagerTool()) + "process.running \"" + Narrow(ManagerTool()) + "\"\n", &printed),
            0)
      << printed;
}

TEST_F(InstallTest, ARefusedOccupancyCheckStopsBeforeAnythingIsTouched) {
  // A task from an earlier installation: the sequence deletes it first.
  {
    std::unique_ptr<corvane::engine::Context> context = NewContext();
    ASSERT_TRUE(DoItem<corvane::engine::AutorunTaskItem>(*context, 0).ok());
  }
  std::string printed;
  ASSERT_EQ(ProbeCheck("task.present DravikQxAutoRunTask\n", &printed), 0) << printed;
  Log().Take();

  // A program (no product program) holds a product module; unattended,
  // nobody agrees to close it, as when the user cancels the kill dialog.
  corvane::CCodePageString modules, proxy, exclude;
  ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetCheckModules(modules, proxy, exclude));
  const std::wstring moduleList = modules.GetWide();
  const std::wstring module = moduleList.substr(0, moduleList.find(L'|'));
  ASSERT_TRUE(CopyInto(corvane::wintest::FromArgument(CORVANE_ENGINE_HOLD_DLL), module)) << Narrow(module);
  HelperProcess holder;
  ASSERT_TRUE(holder.Start(HelperProgram(), L"--load", module));
  corvane::SetUnattended(true);
  CPackageExecutor engine(&observer_);
  EXPECT_EQ(engine.Install(), 0);
  corvane::SetUnattended(false);
  observer_.TakeLog();
  EXPECT_FALSE(holder.Ended()) << "the holder was not closed";
  holder.Stop();
  DeleteFileW(module.c_str());
  EXPECT_EQ(engine.cancelled, 1);
  EXPECT_TRUE(observer_.percents.empty()) << "no progress at all";
  EXPECT_EQ(observer_.trace, std::vector<std::string>{"CloseAppBeforeInstallation"}) << Dump(observer_.trace);

  // Nothing deployed, nothing registered, and the task deleted at the start
  // is back: the run is undone.
  EXPECT_EQ(engine.ExitCode(), 1602);
  EXPECT_FALSE(Exists(ManagerTool()));
  EXPECT_FALSE(Exists(uninstall_.dest.GetWide()));
  EXPECT_FALSE(Exists(engine.programFilesDir + L"DRAVIKEbankTools"));
  EXPECT_EQ(ProbeCheck("task.present DravikQxAutoRunTask\n", &printed), 0) << printed;
  if (OsBits() == 64) {
    EXPECT_TRUE(RedirectionOn()) << "redirection is restored on the early return";
  }
}

TEST_F(InstallTest, AFailedDeploymentRollsTheMachineBack) {
  // A product file that another program holds open: it can be neither
  // replaced nor set aside, so the product is not in place. The run stops
  // there and undoes what it did: the file is the old one, and nothing of
  // the product is left.
  const std::wstring logo = Dest(L"\\Res\\Logo.png");
  ASSERT_TRUE(corvane::CreateDirectoryPath(logo.substr(0, logo.find_last_of(L'\\') + 1).c_str()));
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(logo, "an older logo"));
  HelperProcess holder;
  ASSERT_TRUE(holder.Start(HelperProgram(), L"--hold", logo));

  CPackageExecutor engine(&observer_);
  const int result = engine.Install();
  observer_.TakeLog();
  holder.Stop();

  EXPECT_EQ(result, 0) << "a failed deployment is never a successful installation";
  EXPECT_EQ(engine.cancelled, 0);
  EXPECT_EQ(engine.ExitCode(), 1603);
  const std::vector<std::string> expected = {"CloseAppBeforeInstallation", "progress 25", "DeployFiles"};
  EXPECT_EQ(observer_.trace, expected) << Dump(observer_.trace);
  EXPECT_EQ(CountLog(observer_.all, 3,
                     "CPackageExecutor::DeployFile()->Failed to extract file: \\PackageFiles\\ProgramFiles(x86)\\"
                     "DRAVIKEbankTools\\Selmont\\Res\\Logo.png"),
            1);
  EXPECT_EQ(CountLog(observer_.all, 3, "CPackageExecutor::Run()->DeployItem failed: the file " + Narrow(logo)), 1);
  EXPECT_EQ(CountLog(observer_.all, 1, "CPackageExecutor::Rollback()->DeployItem: undone."), 1);

  EXPECT_EQ(corvane::wintest::ReadFileBytes(logo), "an older logo");
  EXPECT_FALSE(Exists(Dest(L"\\dravik.edge.qx.plugin-win.json")));
  EXPECT_FALSE(Exists(uninstall_.dest.GetWide()));
  EXPECT_FALSE(Exists(ManagerTool()));
  std::string printed;
  EXPECT_EQ(ProbeCheck("task.absent DravikQxAutoRunTask\nprocess.absent \"" + Narrow(ManagerTool()) + "\"\n", &printed),
            0)
      << printed;
  DeleteFileW(logo.c_str());
}

}  // namespace
