// The removal sequence: undoes the install sequence step by step.
#include <windows.h>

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
  const bool wow = corvane::IsWow64() != 0;
  if (wow) corvane::SetWow64FsRedirection(1);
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
  if (wow) corvane::SetWow64FsRedirection(0);

  // The removal goes on whatever the user answers: files still held are set
  // aside for the next restart by UndeployFiles.
  CheckOccupiedModules();

  if (wow) corvane::SetWow64FsRedirection(1);
  int result = UndeployFiles();
  progress(90);
  progress(100);
  if (wow) corvane::SetWow64FsRedirection(0);
  RebuildIconCache();
  return result;
}
