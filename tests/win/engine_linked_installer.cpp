// Part of a test installer that carries the engine, the tray icon and the
// localised message box, so that the installer's import check covers them:
// the references below make the linker take them in; nothing calls them.
#include <windows.h>

#include "engine/PackageExecutor.h"
#include "ui/LocalizedMessageBox.h"
#include "ui/TrayIcon.h"
#include "util/OsUtil.h"

// TEMPORARY, until CheckOccupiedModules (Occupancy.cpp) is part of the
// engine: a stand-in so that Install links. Delete it when the real check
// lands; the real one must then pass this installer's import check. (A weak
// definition does not satisfy the engine library's reference with this
// toolchain's PE linker, so it is a plain one.)
int CPackageExecutor::CheckOccupiedModules() { return 1; }

void CorvaneTestInstallerReferences(HWND window) {
  CPackageExecutor engine(nullptr);
  engine.Install();
  corvane::OsUtil::KillProcess(0);
  corvane::CTrayIcon tray;
  tray.Create(window, 0, L"", nullptr, 135);
  tray.ShowBalloonTip(L"", L"", 0, 1);
  corvane::ShowLocalizedMessageBox(window, L"", L"", MB_OK);
}
