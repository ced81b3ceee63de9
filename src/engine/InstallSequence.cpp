// The install sequence, top to bottom, and the one step that belongs to it
// alone (RebuildIconCache).
//
// On 64-bit Windows this 32-bit process switches file-system redirection off
// while it works on product paths, so that "System32" names the native
// folder: while the autorun task is deleted and the product's programs are
// closed, and from DeployFiles to RebuildIconCache. Redirection is on while
// the occupancy check asks the OS proxy (it starts programs of the package)
// and while the autorun task is created again.
#include <windows.h>
#include <shlobj.h>

#include <optional>

#include "base/Log.h"
#include "engine/PackageExecutor.h"
#include "util/FileUtils.h"
#include "util/OsUtil.h"

using namespace corvane;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";

// Flush the notification without waiting for the shell to handle it.
constexpr UINT kNotifyFlushNoWait = 0x2000;

void LogStep(int line, const char* text) { WriteLog(kLogInfo, kSource, line, "%s", text); }

// Redirection off while it holds a value; switched on again when the value is
// dropped and on every way out of Install. Only used when the process runs
// under WOW64.
using NativePaths = std::optional<ScopedWow64FsRedirectionOff>;

}  // namespace

int CPackageExecutor::Install() {
  const bool wow = IsWow64() != 0;
  NativePaths nativePaths;
  if (wow) nativePaths.emplace();

  LogStep(__LINE__, "CPackageExecutor::Install()->CloseAppBeforeInstallation");
  SetAutoRunTask(false, kAutoRunTaskName);
  CloseAppBeforeInstallation();
  nativePaths.reset();

  CheckOccupiedModules();
  if (wow) nativePaths.emplace();
  if (cancelled) {
    // Nothing was touched; the autorun task stays deleted.
    nativePaths.reset();
    return 1;
  }

  const auto progress = [this](int percent) {
    if (observer) observer->OnProgress(percent);
  };

  progress(25);
  LogStep(__LINE__, "CPackageExecutor::Install()->DeployFiles");
  // A product file or the uninstaller that is not in place makes the whole
  // installation a failure, though the remaining steps still run.
  const int deployed = DeployFiles();
  if (!deployed) {
    WriteLog(kLogError, kSource, __LINE__, "%s", "CPackageExecutor::Install()->DeployFiles return false");
  }

  progress(48);
  LogStep(__LINE__, "CPackageExecutor::Install()->RegisterFiles");
  RegisterFiles(kModeInstall);
  LogStep(__LINE__, "CPackageExecutor::Install()->SetShortcut");
  SetShortcut(kModeInstall);

  progress(75);
  LogStep(__LINE__, "CPackageExecutor::Install()->SetRegistry");
  SetRegistry(kModeInstall);

  progress(85);
  LogStep(__LINE__, "CPackageExecutor::Install()->RegisterRootCert");
  RegisterRootCert(kModeInstall);
  // The trusted site is added below, after the Edge steps.
  LogStep(__LINE__, "CPackageExecutor::Install()->AddTrustedSites");
  LogStep(__LINE__, "CPackageExecutor::Install()->SetChromeRegistry");
  if (!SetChromeRegistry(kModeInstall))
    LogStep(__LINE__, "CPackageExecutor::Install()->SetChromeRegistry return false");
  LogStep(__LINE__, "CPackageExecutor::Install()->SetChromeFile");
  int result = SetChromeFile();
  if (!result) LogStep(__LINE__, "CPackageExecutor::Install()->SetChromeFile return false");
  AddTrustedSites(kModeInstall);
  AddCompatViewSite(kModeInstall);

  progress(90);
  LogStep(__LINE__, "CPackageExecutor::Install()->StartAppAfterInstallation");
  StartAppAfterInstallation();
  LogStep(__LINE__, "CPackageExecutor::Install()->RebuildIconCache");
  RebuildIconCache();

  progress(100);
  LogStep(__LINE__, "CPackageExecutor::Install()->Finished!");
  nativePaths.reset();

  // Created only now, after the manager tool has been started.
  SetAutoRunTask(true, kAutoRunTaskName);
  if (!deployed) result = 0;
  return result;
}

int CPackageExecutor::RebuildIconCache() {
  // New or changed file associations and icons show at once.
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, kNotifyFlushNoWait, nullptr, nullptr);
  return 1;
}
