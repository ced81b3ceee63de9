// Runs a plan of work items (WorkItem.h) and decides the run's result.
//
// An installation runs its items in order. A required item that fails, or
// a stop the user asked for (Context::stopRequested, looked at before each
// item that precedes the last required one), undoes every item that ran, in
// reverse, the failed one included: the machine is as it was before the
// run. A best-effort item that fails leaves a warning. When all have run,
// each item commits (the files it set aside go).
//
// A removal runs every item whatever the others did: what could not be
// removed is recorded, and the items marked "only when complete" (the
// uninstall entry) run only when nothing required failed before them, so
// that a removal that failed can be tried again from the system's list of
// installed programs.
//
// Each item's start, end and status are logged; progress is reported to
// the host from the items' weights; the sequence's own log lines (the steps
// as the product's log has always named them) are written before the item
// they belong to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/run_decisions.h"
#include "engine/WorkItem.h"

namespace corvane::engine {

class Plan {
 public:
  enum class Kind { kInstallation, kRemoval };
  explicit Plan(Kind kind) : kind_(kind) {}

  // Adds an item. `lines`: the sequence's log lines written before it;
  // `nativePaths`: WOW64 file-system redirection is off while it runs (so
  // that System32 names the native folder); `onlyWhenComplete` (removal):
  // it runs only when no required item failed before it.
  void Add(std::unique_ptr<WorkItem> item, std::vector<std::string> lines, bool nativePaths,
           bool onlyWhenComplete = false);
  // A log line written once the progress has reached 100.
  void SetCompletionLine(std::string line) { completionLine_ = std::move(line); }

  Kind kind() const { return kind_; }
  size_t size() const { return steps_.size(); }
  WorkItem& item(size_t index) { return *steps_[index].item; }

 private:
  friend class Runner;
  struct Step {
    std::unique_ptr<WorkItem> item;
    std::vector<std::string> lines;
    bool nativePaths;
    bool onlyWhenComplete;
  };
  Kind kind_;
  std::vector<Step> steps_;
  std::string completionLine_;
};

struct Outcome {
  decisions::RunResult result = decisions::RunResult::kSucceeded;
  bool needReboot = false;
  // What failed: "<item>: <what>, error N" for every failed item (required
  // and best-effort), in order.
  std::vector<std::string> failures;
  // The exit code of the run (core/run_decisions.h).
  int ExitCode() const { return decisions::ExitCodeFor(result, needReboot); }
};

class Runner {
 public:
  // Runs `plan` with `context`; see the file's comment.
  static Outcome Run(Plan& plan, Context& context);
};

}  // namespace corvane::engine
