// The installation mode the command line chooses, and the mode an engine
// step is run in: the same numbers (1 install, 3 remove).
#pragma once

namespace corvane {

enum InstallationMode : int {
  kModeInstall = 1,              // install the product (a step: create, write, register)
  kModeLaunchUninstallCopy = 2,  // the installed uninstaller starts its temporary copy
  kModeUninstall = 3,            // remove the product
};

// A step's removal (delete, unregister): the uninstall mode's number.
inline constexpr InstallationMode kModeRemove = kModeUninstall;

}  // namespace corvane
