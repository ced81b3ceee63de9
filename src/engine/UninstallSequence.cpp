// The removal sequence: undoes the install sequence step by step.
#include <windows.h>

#include <optional>

#include "engine/PackageExecutor.h"
#include "util/FileUtils.h"
#include "util/OsUtil.h"

int CPackageExecutor::Uninstall() {
  auto progress = [this](int percent) {
    if (observer) observer->OnProgress(percent);
  };

  UnregisterAllCerts();
  SetAutoRunTask(false, kAutoRunTaskName);

  // Redirection is off while the product's files and registrations go, so
  // system-directory paths name the native folder; on while the programs
  // holding product modules are looked for.
  // (Held in a scope object, as Install does, so that every way out
  // restores it.)
  const bool wow = corvane::IsWow64() != 0;
  std::optional<corvane::ScopedWow64FsRedirectionOff> nativePaths;
  if (wow) nativePaths.emplace();
  CloseAppBeforeInstallation();
  progress(25);
  AddTrustedSites(kModeRemove);
  RegisterRootCert(kModeRemove);
  progress(30);
  SetRegistry(kModeRemove);
  SetChromeRegistry(kModeRemove);
  SetShortcut(kModeRemove);
  progress(55);
  RegisterFiles(kModeRemove);
  nativePaths.reset();

  // The removal goes on whatever the user answers: files still held are set
  // aside for the next restart by UndeployFiles.
  CheckOccupiedModules();

  if (wow) nativePaths.emplace();
  int result = UndeployFiles();
  progress(90);
  progress(100);
  nativePaths.reset();
  RebuildIconCache();
  return result;
}
