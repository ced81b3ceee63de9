// Programs other than the product's own may still have product modules
// loaded (a browser holding the PKCS #11 module or an add-in). The OS proxy
// names them; the host is asked whether they may be closed (the wizard asks
// the user with the kill dialog), and the sequence is cancelled when they
// are not all closed.
#include <windows.h>

#include <vector>

#include "config/InstallConfig.h"
#include "engine/HoldingProcesses.h"
#include "engine/OsProxy.h"
#include "engine/PackageExecutor.h"
#include "support/CodePageString.h"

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
      CHoldingProcesses processes(ids, count, exclude.GetWide());
      if (processes.AreAllProcessesExcluded()) {
        // Nobody to show: they are ended without a question.
        processes.KillListedProcesses();
      } else if (observer && observer->MayClosePrograms(processes)) {
        // Agreed: the list is taken anew, then ended.
        processes.RefreshProcessList();
        processes.KillListedProcesses();
      }
      // Refused (nobody to ask counts as refused), or processes that kept
      // their modules.
      if (!processes.closeSucceeded) cancelled = 1;
    }
  }
  proxy->Uninit();
  return read ? 1 : 0;
}
