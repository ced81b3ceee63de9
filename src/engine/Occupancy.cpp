// Programs other than the product's own may still have product modules
// loaded (a browser holding the PKCS #11 module or an add-in). The OS proxy
// names them; the user is asked to let the installer close them, and the
// sequence is cancelled when they are not all closed.
#include <windows.h>

#include <vector>

#include "config/InstallConfig.h"
#include "engine/OsProxy.h"
#include "engine/PackageExecutor.h"
#include "support/CodePageString.h"
#include "ui/DialogKillProcess.h"
#include "util/Unattended.h"

using namespace corvane;

namespace {
// What the OS proxy may answer at once.
constexpr DWORD kMaxProcesses = 128;
}  // namespace

int CPackageExecutor::CheckOccupiedModules() {
  CCodePageString modules, proxyPath, exclude;
  const bool read = CInstallConfig::GetInstance()->GetCheckModules(modules, proxyPath, exclude);
  COsProxy* proxy = COsProxy::GetInstance();
  if (read && proxy->Init(proxyPath.GetWide(), 1) == 0) {
    const std::vector<wchar_t> multi = MakeModuleMultiString(modules.GetWide());
    DWORD ids[kMaxProcesses] = {};
    DWORD count = kMaxProcesses;
    if (proxy->EnumProcessOcupyingModules(multi.data(), ids, &count) == 0 && count != 0) {
      CDialogKillProcess dialog(ids, count, exclude.GetWide(), nullptr);
      if (dialog.AreAllProcessesExcluded())
        dialog.KillListedProcesses();
      else if (!IsUnattended())
        dialog.DoModal();
      // Unattended, nobody can agree to close the programs: the answer is
      // Cancel, which leaves them running.
      // Cancel, the close box, or processes that kept their modules.
      if (!dialog.closeSucceeded) cancelled = 1;
    }
  }
  proxy->Uninit();
  return read ? 1 : 0;
}
