// The runner of the engine's plans with stand-in items (they change nothing
// on the machine): an installation undoes every item that ran, in reverse,
// when a required one fails or the user stops it, and goes on past a
// best-effort failure; a removal goes on past failures and keeps the items
// that need a complete removal; the progress comes from the weights.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Context.h"
#include "engine/Runner.h"
#include "engine_test_support.h"

using namespace enginetest;
using corvane::engine::Context;
using corvane::engine::Importance;
using corvane::engine::Plan;
using corvane::engine::Runner;
using corvane::engine::Status;
using corvane::engine::WorkItem;

namespace {

// What the stand-ins did, in order: "do A", "undo B", "commit C".
std::vector<std::string> g_calls;

class StandIn : public WorkItem {
 public:
  StandIn(const char* name, Importance importance, int weight, Status result = Status::Ok(), bool needsReboot = false)
      : WorkItem(name, importance, weight), result_(std::move(result)), needsReboot_(needsReboot) {}
  Status Do(Context& context) override {
    g_calls.push_back(std::string("do ") + Name());
    if (needsReboot_) context.needReboot = true;
    return result_;
  }
  Status Undo(Context&) override {
    g_calls.push_back(std::string("undo ") + Name());
    return Status::Ok();
  }
  void Commit(Context&) override { g_calls.push_back(std::string("commit ") + Name()); }

 private:
  Status result_;
  bool needsReboot_;
};

// The host: records progress, asks to stop once `stopAfter` items ran.
class Host : public RecordingObserver {
 public:
  bool StopRequested() override { return stopAfter >= 0 && static_cast<int>(g_calls.size()) >= stopAfter; }
  int stopAfter = -1;
};

constexpr Importance kRequired = Importance::kRequired;
constexpr Importance kBestEffort = Importance::kBestEffort;

struct Case {
  const char* name;
  Plan::Kind kind;
  std::vector<std::shared_ptr<StandIn>> items;  // in plan order
  int stopAfter;                                // calls after which the host asks to stop (-1: never)
  std::vector<std::string> calls;
  int exitCode;
  std::vector<int> progress;
  const char* logged;  // a record the run must write
};

std::shared_ptr<StandIn> Item(const char* name, Importance importance, int weight, Status result = Status::Ok(),
                              bool reboot = false) {
  return std::make_shared<StandIn>(name, importance, weight, std::move(result), reboot);
}

// Plans take ownership: the stand-ins are handed over as plain objects that
// forward to the shared ones.
class Forward : public WorkItem {
 public:
  explicit Forward(std::shared_ptr<StandIn> item)
      : WorkItem(item->Name(), item->importance(), item->Weight()), item_(std::move(item)) {}
  Status Do(Context& context) override { return item_->Do(context); }
  Status Undo(Context& context) override { return item_->Undo(context); }
  void Commit(Context& context) override { item_->Commit(context); }

 private:
  std::shared_ptr<StandIn> item_;
};

}  // namespace

TEST(Runner, DecidesTheRunAndTakesBackWhatItMust) {
  const Status failed = Status::Failed("the file C:\\x.dll", ERROR_ACCESS_DENIED);
  const Case cases[] = {
      {"everything done: each item commits, in order",
       Plan::Kind::kInstallation,
       {Item("A", kRequired, 50), Item("B", kBestEffort, 0), Item("C", kRequired, 50)},
       -1,
       {"do A", "do B", "do C", "commit A", "commit B", "commit C"},
       0,
       {50, 100},
       "CPackageExecutor::Run()->C: done."},
      {"a required item fails: everything that ran is undone, the failed one included",
       Plan::Kind::kInstallation,
       {Item("A", kRequired, 30), Item("B", kBestEffort, 30), Item("C", kRequired, 40, failed), Item("D", kRequired, 0)},
       -1,
       {"do A", "do B", "do C", "undo C", "undo B", "undo A"},
       1603,
       {30, 60},
       "CPackageExecutor::Run()->C failed: the file C:\\x.dll, error 5."},
      {"a best-effort item fails: a warning, and the run succeeds",
       Plan::Kind::kInstallation,
       {Item("A", kRequired, 50), Item("B", kBestEffort, 50, failed)},
       -1,
       {"do A", "do B", "commit A", "commit B"},
       0,
       {50, 100},
       "CPackageExecutor::Run()->B did not succeed: the file C:\\x.dll, error 5. Going on."},
      {"Cancel pressed while it runs: undone, cancelled",
       Plan::Kind::kInstallation,
       {Item("A", kRequired, 50), Item("B", kBestEffort, 0), Item("C", kRequired, 50)},
       2,
       {"do A", "do B", "undo B", "undo A"},
       1602,
       {50},
       "CPackageExecutor::Run()->Stopped by the user before C."},
      {"an item stopped by the user (the programs in use not closed): undone, cancelled",
       Plan::Kind::kInstallation,
       {Item("A", kBestEffort, 0), Item("B", kBestEffort, 50, Status::Cancelled("the programs")), Item("C", kRequired, 50)},
       -1,
       {"do A", "do B", "undo B", "undo A"},
       1602,
       {},
       "CPackageExecutor::Run()->B: stopped (the programs)."},
      {"a stop after the last required item is too late to stop anything",
       Plan::Kind::kInstallation,
       {Item("A", kRequired, 50), Item("B", kBestEffort, 50)},
       1,
       {"do A", "do B", "commit A", "commit B"},
       0,
       {50, 100},
       "CPackageExecutor::Run()->B: done."},
      {"a file waits for the restart: 3010",
       Plan::Kind::kInstallation,
       {Item("A", kRequired, 100, Status::Ok(), true)},
       -1,
       {"do A", "commit A"},
       3010,
       {100},
       "CPackageExecutor::Run()->A: done."},
      {"a removal goes on past a failure and keeps the entry that needs a complete removal",
       Plan::Kind::kRemoval,
       {Item("A", kRequired, 50, failed), Item("B", kBestEffort, 50), Item("Entry", kRequired, 0)},
       -1,
       {"do A", "do B", "commit A", "commit B"},
       1603,
       {50, 100},
       "CPackageExecutor::Run()->Entry: left in place, since the removal is not complete."},
      {"a complete removal with a file waiting for the restart: 3010",
       Plan::Kind::kRemoval,
       {Item("A", kRequired, 100, Status::Ok(), true), Item("Entry", kRequired, 0)},
       -1,
       {"do A", "do Entry", "commit A", "commit Entry"},
       3010,
       {100},
       "CPackageExecutor::Run()->Entry: done."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    Host host;
    host.stopAfter = c.stopAfter;
    std::unique_ptr<Context> context = NewContext(&host);
    Plan plan(c.kind);
    for (size_t i = 0; i < c.items.size(); ++i)
      plan.Add(std::make_unique<Forward>(c.items[i]), {}, false,
               c.kind == Plan::Kind::kRemoval && i + 1 == c.items.size());
    Log().Take();
    const corvane::engine::Outcome outcome = Runner::Run(plan, *context);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(outcome.ExitCode(), c.exitCode);
    EXPECT_EQ(host.seen, c.progress);
    const auto records = Log().Take();
    bool found = false;
    for (const corvane::LogRecord& r : records) found = found || r.text == c.logged;
    EXPECT_TRUE(found) << "no record \"" << c.logged << "\"";
  }
}
