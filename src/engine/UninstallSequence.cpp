// The removal sequence as a list of work items: the install sequence's
// changes taken back, in the order of the product's documentation. It goes
// on past what cannot be removed (recorded; the run then fails with 1603,
// or ends with 3010 when files only wait for the restart) and removes the
// uninstall entry last, only when everything else is gone, so that a
// failed removal can be tried again from the list of installed programs.
//
// Redirection is off while the product's files and registrations go, so
// that system-directory paths name the native folder; on while the programs
// holding product modules are looked for.
//
// Progress: 25 once the programs are closed, 30 after the registry, 55
// after the browsers and shortcuts, 90 after the files, 100 after the icon
// cache.
#include <memory>

#include "engine/Items.h"

namespace corvane::engine {

Plan RemovalPlan() {
  constexpr bool kNative = true, kAsIs = false;
  Plan plan(Plan::Kind::kRemoval);
  plan.Add(std::make_unique<UserCertificatesRemovalItem>(true, 0), {}, kAsIs);
  plan.Add(std::make_unique<AutorunTaskRemovalItem>(0), {}, kAsIs);
  plan.Add(std::make_unique<CloseProgramsItem>(25), {}, kNative);
  plan.Add(std::make_unique<RegistrationRemovalItem>(5), {}, kNative);
  plan.Add(std::make_unique<EdgeRegistrationRemovalItem>(0), {}, kNative);
  plan.Add(std::make_unique<ShortcutsRemovalItem>(25), {}, kNative);
  plan.Add(std::make_unique<UserCertificatesRemovalItem>(false, 0), {}, kNative);
  // The removal goes on whatever the user answers: files still held are set
  // aside for the next restart.
  plan.Add(std::make_unique<OccupancyItem>(false, 0), {}, kAsIs);
  plan.Add(std::make_unique<UndeployItem>(35), {}, kNative);
  plan.Add(std::make_unique<IconCacheItem>(10), {}, kAsIs);
  plan.Add(std::make_unique<UninstallEntryRemovalItem>(0), {}, kNative, true);
  return plan;
}

}  // namespace corvane::engine
