// The installer's process exit codes. They follow the Windows Installer's
// conventions, which software-distribution tools already understand.
#pragma once

namespace corvane {

inline constexpr int kExitSuccess = 0;               // installed or removed
inline constexpr int kExitNotAdministrator = 740;    // the program needs administrator rights
inline constexpr int kExitUserCancelled = 1602;      // the user cancelled or refused
inline constexpr int kExitFailed = 1603;             // installation or removal failed
inline constexpr int kExitAnotherInstance = 1618;    // another installer of the product runs
inline constexpr int kExitNewerInstalled = 1638;     // a newer version is installed already
inline constexpr int kExitRebootRequired = 3010;     // done; a restart completes it

}  // namespace corvane
