#include "engine/Runner.h"

#include <optional>

#include "base/Log.h"
#include "engine/Context.h"
#include "engine/PackageExecutor.h"
#include "util/FileUtils.h"
#include "util/OsUtil.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

// Redirection off for one step when it asks for native paths and the
// process runs under WOW64.
class StepPaths {
 public:
  StepPaths(bool native, bool wow) {
    if (native && wow) off_.emplace();
  }

 private:
  std::optional<ScopedWow64FsRedirectionOff> off_;
};

decisions::ItemStatus StatusOf(const Status& status) {
  if (status.cancelled()) return decisions::ItemStatus::kCancelled;
  return status.ok() ? decisions::ItemStatus::kOk : decisions::ItemStatus::kFailed;
}

}  // namespace

void Plan::Add(std::unique_ptr<WorkItem> item, std::vector<std::string> lines, bool nativePaths,
               bool onlyWhenComplete) {
  steps_.push_back(Step{std::move(item), std::move(lines), nativePaths, onlyWhenComplete});
}

Outcome Runner::Run(Plan& plan, Context& context) {
  const bool wow = IsWow64() != 0;
  const bool installation = plan.kind() == Plan::Kind::kInstallation;
  int total = 0;
  size_t lastRequired = 0, lastWeighted = plan.steps_.size();
  for (size_t i = 0; i < plan.steps_.size(); ++i) {
    total += plan.steps_[i].item->Weight();
    if (plan.steps_[i].item->importance() == Importance::kRequired) lastRequired = i;
    if (plan.steps_[i].item->Weight() > 0) lastWeighted = i;
  }
  if (total <= 0) total = 1;

  Outcome outcome;
  std::vector<decisions::ItemOutcome> outcomes;
  size_t ran = 0;  // items whose Do was called
  int done = 0, reported = 0;
  bool requiredFailed = false;
  for (size_t i = 0; i < plan.steps_.size(); ++i) {
    Plan::Step& step = plan.steps_[i];
    WorkItem& item = *step.item;
    const bool required = item.importance() == Importance::kRequired;
    // A stop asked for while something required is still to come ends the
    // installation here; after that, the rest runs to the end.
    if (installation && i <= lastRequired && context.StopRequested()) {
      WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::Run()->Stopped by the user before %s.", item.Name());
      outcomes.push_back({true, decisions::ItemStatus::kCancelled});
      break;
    }
    if (step.onlyWhenComplete && requiredFailed) {
      WriteLog(kLogWarning, kSource, __LINE__,
               "CPackageExecutor::Run()->%s: left in place, since the removal is not complete.", item.Name());
      continue;
    }
    Status status;
    {
      StepPaths paths(step.nativePaths, wow);
      // The share of the plan done before this item, as it starts.
      const int before = done * 100 / total;
      if (before > reported) {
        reported = before;
        if (context.host) context.host->OnProgress(before);
      }
      for (const std::string& line : step.lines) WriteLog(kLogInfo, kSource, __LINE__, "%s", line.c_str());
      WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::Run()->Item %s.", item.Name());
      ++ran;
      status = item.Do(context);
      // The last item that counts for the progress completes it.
      if (i == lastWeighted && (status.ok() || !required || !installation)) {
        reported = 100;
        if (context.host) context.host->OnProgress(100);
        if (!plan.completionLine_.empty()) WriteLog(kLogInfo, kSource, __LINE__, "%s", plan.completionLine_.c_str());
      }
    }
    outcomes.push_back({required, StatusOf(status)});
    if (status.ok()) {
      WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::Run()->%s: done.", item.Name());
    } else if (status.cancelled()) {
      WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::Run()->%s: stopped (%s).", item.Name(),
               status.what().c_str());
      if (installation) break;
    } else {
      outcome.failures.push_back(std::string(item.Name()) + ": " + status.Describe());
      if (required) {
        requiredFailed = true;
        WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::Run()->%s failed: %s.", item.Name(),
                 status.Describe().c_str());
        if (installation) break;
      } else {
        WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::Run()->%s did not succeed: %s. Going on.",
                 item.Name(), status.Describe().c_str());
      }
    }
    done += item.Weight();
  }

  outcome.result = decisions::DecideRunResult(outcomes);
  if (installation && outcome.result != decisions::RunResult::kSucceeded) {
    // Back to the machine as it was: every item that ran, in reverse.
    WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::Rollback()->Undoing %u items.",
             static_cast<unsigned>(ran));
    for (size_t i = ran; i-- > 0;) {
      Plan::Step& step = plan.steps_[i];
      Status undone;
      {
        StepPaths paths(step.nativePaths, wow);
        undone = step.item->Undo(context);
      }
      if (undone.ok())
        WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::Rollback()->%s: undone.", step.item->Name());
      else
        WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::Rollback()->%s: not all undone: %s.",
                 step.item->Name(), undone.Describe().c_str());
    }
    // What a rolled-back run set aside is back in place: no restart needed
    // for it.
    outcome.needReboot = false;
    return outcome;
  }
  for (size_t i = 0; i < ran; ++i) {
    Plan::Step& step = plan.steps_[i];
    StepPaths paths(step.nativePaths, wow);
    step.item->Commit(context);
  }
  outcome.needReboot = context.needReboot;
  return outcome;
}

Status WorkItem::Undo(Context&) { return journal_.Undo(); }

void WorkItem::Commit(Context&) { journal_.Commit(); }

}  // namespace corvane::engine
