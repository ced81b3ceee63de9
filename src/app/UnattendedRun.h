// An unattended run (/QUIET): the engine runs on the program's own thread
// with a host that shows nothing and asks nobody. No window is made, so the
// window, imaging and accessibility libraries (the common controls, GDI+,
// the theme and accessibility layers, the display driver) are never loaded.
#pragma once

namespace corvane::app {

// Installs (kModeInstall) or removes (kModeUninstall) to the end; the
// process exit code (util/ExitCodes.h), as the wizard's silent run gives it.
int RunUnattended(int installMode);

}  // namespace corvane::app
