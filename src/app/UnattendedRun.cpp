#include "app/UnattendedRun.h"

#include "base/InstallMode.h"
#include "base/Log.h"
#include "engine/PackageExecutor.h"
#include "util/ExitCodes.h"

namespace corvane::app {

namespace {

constexpr const char* kSource = ".\\UnattendedRun";

// The questions keep the answers of a host that asks nobody (the engine's
// observer): no program holding product modules is closed (the installation
// stops and is undone), no older product is removed, nothing is cancelled.
class UnattendedHost : public CProgressObserver {
 public:
  int OnProgress(int) override { return 1; }
};

int Install(CPackageExecutor& engine) {
  switch (engine.RemoveOlderProducts()) {
    case CPackageExecutor::OlderProducts::kNone:
      break;
    case CPackageExecutor::OlderProducts::kDeclined:
      return kExitUserCancelled;
    case CPackageExecutor::OlderProducts::kFailed:
    case CPackageExecutor::OlderProducts::kCannotStart:
      return kExitFailed;
  }
  engine.Install();
  // Stopped (programs holding product modules were not closed): what the
  // run did is undone.
  if (engine.cancelled) return kExitUserCancelled;
  return engine.ExitCode();
}

}  // namespace

int RunUnattended(int installMode) {
  WriteLog(kLogInfo, kSource, __LINE__, "RunUnattended()->Installation mode: %d, without a window.", installMode);
  try {
    UnattendedHost host;
    CPackageExecutor engine(&host);
    if (installMode == kModeInstall) return Install(engine);
    engine.Uninstall();
    return engine.ExitCode();
  } catch (...) {
    WriteLog(kLogError, kSource, __LINE__, "RunUnattended()->Exception caught!");
    return kExitFailed;
  }
}

}  // namespace corvane::app
