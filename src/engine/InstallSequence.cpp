// The install sequence as a list of work items, top to bottom in the order
// of the product's documentation, and the one item that belongs to it alone
// (IconCacheItem).
//
// On 64-bit Windows this 32-bit process switches file-system redirection off
// while it works on product paths, so that "System32" names the native
// folder: while the autorun task is deleted and the product's programs are
// closed, and from the files to the icon cache. Redirection is on while the
// occupancy check asks the OS proxy (it starts programs of the package) and
// while the autorun task is created again.
//
// Progress, reported as each item starts (the share done before it): the
// weights give 25 once the programs are closed and nothing holds a product
// module, 48 after the files, 75 after the shortcuts, 85 after the registry,
// 90 after the browsers and 100 after the icon cache, the values the
// product's documentation gives.
#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "engine/Items.h"

namespace corvane::engine {
namespace {

// Flush the notification without waiting for the shell to handle it.
constexpr UINT kNotifyFlushNoWait = 0x2000;

std::string Line(const char* step) { return std::string("CPackageExecutor::Install()->") + step; }

}  // namespace

Status IconCacheItem::Do(Context&) {
  // New or changed file associations and icons show at once.
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, kNotifyFlushNoWait, nullptr, nullptr);
  journal().Record([]() {
    ::SHChangeNotify(SHCNE_ASSOCCHANGED, kNotifyFlushNoWait, nullptr, nullptr);
    return Status::Ok();
  });
  return Status::Ok();
}

Plan InstallPlan() {
  constexpr bool kNative = true, kAsIs = false;
  Plan plan(Plan::Kind::kInstallation);
  plan.Add(std::make_unique<AutorunTaskRemovalItem>(0), {Line("CloseAppBeforeInstallation")}, kNative);
  plan.Add(std::make_unique<CloseProgramsItem>(0), {}, kNative);
  plan.Add(std::make_unique<OccupancyItem>(true, 25), {}, kAsIs);
  plan.Add(std::make_unique<DeployItem>(23), {Line("DeployFiles")}, kNative);
  plan.Add(std::make_unique<ShortcutsItem>(27), {Line("RegisterFiles"), Line("SetShortcut")}, kNative);
  plan.Add(std::make_unique<ProductRegistrationItem>(0), {Line("SetRegistry")}, kNative);
  plan.Add(std::make_unique<RunValuesItem>(10), {}, kNative);
  plan.Add(std::make_unique<RootCertificatesItem>(0), {Line("RegisterRootCert")}, kNative);
  plan.Add(std::make_unique<EdgeRegistrationItem>(0), {Line("AddTrustedSites"), Line("SetChromeRegistry")}, kNative);
  plan.Add(std::make_unique<EdgeProfileItem>(0), {Line("SetChromeFile")}, kNative);
  plan.Add(std::make_unique<InternetExplorerItem>(5), {}, kNative);
  plan.Add(std::make_unique<StartManagerItem>(0), {Line("StartAppAfterInstallation")}, kNative);
  plan.Add(std::make_unique<IconCacheItem>(10), {Line("RebuildIconCache")}, kNative);
  plan.SetCompletionLine(Line("Finished!"));
  // Created only now, after the manager tool has been started.
  plan.Add(std::make_unique<AutorunTaskItem>(0), {}, kAsIs);
  return plan;
}

}  // namespace corvane::engine
