// The install sequence and the steps that belong to it alone.
#include <windows.h>
#include <shlobj.h>

#include "engine/PackageExecutor.h"

namespace {
// Flush the notification without waiting for the shell to handle it.
constexpr UINT kNotifyFlushNoWait = 0x2000;
}  // namespace

int CPackageExecutor::RebuildIconCache() {
  // New or changed file associations and icons show at once.
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, kNotifyFlushNoWait, nullptr, nullptr);
  return 1;
}
