// The run as a plan of work items. Each item makes one change to the machine
// (puts the files in place, writes the product's registration, adds the
// root certificates, ...) and knows how to take it back: Do makes the
// change, recording in its journal what was there before; Undo puts that
// back; Commit, once the whole plan has succeeded, drops what was kept for
// the way back (the files set aside). A required item that fails makes the
// runner (Runner.h) undo every item that ran, in reverse, and the run ends
// as a failure; a best-effort one only leaves a warning.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/Journal.h"
#include "engine/Status.h"

namespace corvane::engine {

class Context;

enum class Importance {
  kRequired,    // its failure fails the run (and an installation is rolled back)
  kBestEffort,  // its failure is a warning; the run goes on and may succeed
};

class WorkItem {
 public:
  // `name` names the item in the log; `weight` is its share of the progress
  // bar (the plan's weights add up to 100).
  WorkItem(const char* name, Importance importance, int weight) : name_(name), importance_(importance), weight_(weight) {}
  virtual ~WorkItem() = default;
  WorkItem(const WorkItem&) = delete;
  WorkItem& operator=(const WorkItem&) = delete;

  const char* Name() const { return name_; }
  Importance importance() const { return importance_; }
  int Weight() const { return weight_; }

  // Makes the item's change. Safe to run over a half-done state (a run
  // killed earlier): it completes what is there.
  virtual Status Do(Context& context) = 0;
  // Takes back what Do changed, also after a Do that failed half-way. The
  // default replays the journal in reverse.
  virtual Status Undo(Context& context);
  // The run has succeeded: what was kept for Undo goes (files set aside are
  // deleted, now or at the next restart).
  virtual void Commit(Context& context);

  // What Do recorded for its way back.
  Journal& journal() { return journal_; }

 private:
  const char* name_;
  Importance importance_;
  int weight_;
  Journal journal_;
};

}  // namespace corvane::engine
