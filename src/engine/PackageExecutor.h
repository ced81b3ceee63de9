// The installation engine: CPackageExecutor puts the product on the machine
// and takes it away again, and reports how far it got to its host, a
// CProgressObserver.
//
// A run is a plan of work items (engine/Items.h), run by engine/Runner.h: an
// installation that fails in a required item, or that the user stops, is
// rolled back to the machine as it was; a removal goes on past what cannot
// be removed and keeps the uninstall entry until everything else is gone.
// Before an installation, the engine finds and removes an older generation
// of the product (RemoveOlderProducts; Detection.h has the rest of what is
// found out before a run: the version gate, the instance check, the
// installed language).
//
// One engine serves one run on the wizard's worker thread and is then
// destroyed; it never opens a window of its own: it asks its host.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/InstallMode.h"
#include "base/Product.h"
#include "engine/Runner.h"

// The engine and its callers name these without the namespace, as its
// interface does: the product version and the scheduled task.
using corvane::kAutoRunTaskName;
using corvane::kModeInstall;
using corvane::kModeRemove;
using corvane::kProductVersion;

// A program that holds a product module, as the host shows it.
struct HoldingProcess {
  DWORD pid;
  std::wstring name;  // the program's file name
};

// The engine's host: it receives the engine's progress (0-100) and answers
// the engine's questions, with plain data. The wizard implements it; the
// engine does not own the observer and never deletes it through this
// interface. Every call comes on the thread that runs the engine.
class CProgressObserver {
 public:
  // The run has reached `percent`. The engine ignores the result.
  virtual int OnProgress(int percent) = 0;

  // Programs other than the product's own hold product modules: may they be
  // closed? `shown` are the programs to list. When the user agrees, the
  // host calls `closeThem` (the engine looks once more and ends them) before
  // it closes its question, and returns true; false leaves them running and
  // stops the installation. A host that asks nobody answers false, as an
  // unattended run does.
  virtual bool MayClosePrograms(const std::vector<HoldingProcess>& shown, const std::function<void()>& closeThem) {
    return false;
  }

  // An older generation of the product may be removed with its own uninstall
  // command: may it? A host that asks nobody answers false.
  virtual bool MayRemoveOlderProduct() { return false; }

  // A stage of the run the host may tell the user about, as the key of its
  // text in the string tables (IDS_UNINSTALLING_OLD_PRODUCT, ...).
  virtual void OnStage(const wchar_t* textKey) {}

  // Whether the user asked to stop (Cancel while an installation runs): the
  // installation is then undone before its next item.
  virtual bool StopRequested() { return false; }

 protected:
  ~CProgressObserver() = default;
};

class CPackageExecutor {
 public:
  // Computes programFilesDir and clears both flags. `observer` must outlive
  // the engine.
  explicit CPackageExecutor(CProgressObserver* observer);
  virtual ~CPackageExecutor();
  CPackageExecutor(const CPackageExecutor&) = delete;
  CPackageExecutor& operator=(const CPackageExecutor&) = delete;

  // What the older-product phase came to.
  enum class OlderProducts {
    kNone,          // nothing to remove, or removed: the installation goes on
    kDeclined,      // the user did not agree to remove it (1602)
    kFailed,        // its own uninstall command left it registered (1603)
    kCannotStart,   // the packaged uninstaller could not be started (1603)
  };
  // Before an installation: an older generation at or below the lowest
  // limit is removed by the packaged uninstaller, silently; one at or below
  // the second limit with its own uninstall command when the tables allow it
  // and the host agrees. Its removal is the one point of no return: it runs
  // before the installation's plan and is not undone by a rollback.
  OlderProducts RemoveOlderProducts();

  // Runs the installation's plan. 1: installed; 0: failed or stopped (every
  // change undone; `cancelled` tells a stop by the user).
  int Install();
  // Runs the removal's plan. 1: removed (perhaps only at the next restart:
  // `needReboot`); 0: something could not be removed.
  int Uninstall();
  // Asks a running installation to stop (any thread): it is rolled back
  // before its next item, and the outcome is "cancelled".
  void RequestStop();
  // Opens the bank's page when the tables ask for it (after a successful
  // installation, as the wizard closes).
  void OpenUrlWhenInstalled();

  // The last run's outcome, and its exit code (0, 3010, 1602, 1603).
  const corvane::engine::Outcome& outcome() const { return outcome_; }
  int ExitCode() const { return outcome_.ExitCode(); }

  // --- State, read by the wizard after a run ---------------------------------
  CProgressObserver* observer;   // not owned
  std::wstring programFilesDir;  // the 32-bit program-files directory, with a trailing backslash
  int needReboot;                // a file or process could only be dealt with at the next restart
  int cancelled;                 // the user stopped the run, or the programs in use were not closed

 private:
  int RunPlan(corvane::engine::Plan plan);

  std::unique_ptr<corvane::engine::Context> context_;
  corvane::engine::Outcome outcome_;
};
