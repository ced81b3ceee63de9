// What the engine finds out before a run, its first phase: the version gate
// (is the product installed, and in which version), whether another
// installer or uninstaller of the product runs (the instance mutex), and the
// language the installed product was installed in. The start-up asks these
// and lets its host tell the user; the texts come from `tables`.
#pragma once

#include <windows.h>

#include <string>

namespace corvane {
class CUIConfig;
}  // namespace corvane

namespace corvane::engine {

// The installed version of the product against the installer's own. True
// when the check was made; *result is then 1 (not installed), 2 (same
// version), 3 (older installed) or 4 (newer installed) (core/run_decisions.h),
// and stays 0 when the check could not be made.
bool CheckInstalledVersion(CUIConfig& tables, int* result);

// The short name of the instance mutex: the product code in the system's
// ANSI code page (at most 128 bytes), with "_OLD_V2" unless "DualVendor" is 1.
std::wstring InstanceName(CUIConfig& tables);
// Whether another installer or uninstaller of the product runs: an instance
// mutex of that name that an installer made (owned by Administrators or
// SYSTEM). One of another owner is somebody else's: logged, and no instance.
bool IsInstanceRunning(CUIConfig& tables);
// Creates the instance mutex (administrators only); null when it cannot be.
HANDLE CreateInstanceMutex(CUIConfig& tables);

// The LANGID the product was installed with (the uninstall entry's
// "Language" value, in the 32-bit view on 64-bit Windows). True when read.
bool GetInstalledLanguage(CUIConfig& tables, DWORD* langId);

}  // namespace corvane::engine
