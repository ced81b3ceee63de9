// The run's pure decisions, natively: how a version text reads, the version
// gate, the versioned replace, and what a run's items add up to.
#include "core/run_decisions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace corvane::decisions;

Version V(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  Version v;
  v.parts[0] = a;
  v.parts[1] = b;
  v.parts[2] = c;
  v.parts[3] = d;
  return v;
}

bool Same(const Version& a, const Version& b) { return CompareVersions(a, b) == 0; }

TEST(RunDecisions, VersionTextsParseAsTheProductWritesThem) {
  struct Case {
    std::u16string text;
    bool parsed;
    Version version;
  } cases[] = {
      {u"2.5.0.35", true, V(2, 5, 0, 35)},
      {u"3,0,0,7", true, V(3, 0, 0, 7)},
      {u"1.2", true, V(1, 2, 0, 0)},
      {u"1..3", true, V(1, 0, 3, 0)},           // an empty part is 0
      {u"1.2.3.4.5", true, V(1, 2, 3, 4)},      // a fifth part is ignored
      {u"99999999999.1", true, V(0xFFFFFFFFu, 1, 0, 0)},  // saturates
      {u"7", false, {}},                        // no separator
      {u".1.2", false, {}},
      {u"1.2a", false, {}},
      {u"1.2.3.4.5.6", false, {}},              // more than four separators
      {u"", false, {}},
  };
  for (const Case& c : cases) {
    Version v = V(9, 9, 9, 9);
    EXPECT_EQ(ParseVersion(c.text, &v), c.parsed) << std::string(c.text.begin(), c.text.end());
    EXPECT_TRUE(Same(v, c.parsed ? c.version : V(9, 9, 9, 9)))
        << std::string(c.text.begin(), c.text.end()) << ": a rejected text leaves the version alone";
  }
}

TEST(RunDecisions, TheVersionGateComparesTheInstalledVersionWithThePackages) {
  const Version package = V(2, 5, 0, 35);
  struct Case {
    bool installed;
    std::u16string text;
    Gate gate;
  } cases[] = {
      {false, u"", Gate::kNotInstalled},
      {false, u"9.9.9.9", Gate::kNotInstalled},
      {true, u"2.5.0.35", Gate::kSameVersion},
      {true, u"2,5,0,35", Gate::kSameVersion},
      {true, u"2.5.0.34", Gate::kOlderInstalled},
      {true, u"1.9", Gate::kOlderInstalled},
      {true, u"garbage", Gate::kOlderInstalled},  // counts as 0.0.0.0
      {true, u"2.5.0.36", Gate::kNewerInstalled},
      {true, u"3.0", Gate::kNewerInstalled},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecideVersionGate(c.installed, c.text, package), c.gate) << std::string(c.text.begin(), c.text.end());
}

TEST(RunDecisions, AFileIsReplacedUnlessItIsOlderOrEqualAndKept) {
  struct Case {
    Version incoming, installed;
    bool keepEqual;
    Replace verdict;
  } cases[] = {
      {V(3, 0, 0, 7), V(3, 0, 0, 6), false, Replace::kReplace},
      {V(3, 0, 0, 7), V(3, 0, 0, 6), true, Replace::kReplace},
      {V(3, 0, 0, 7), V(3, 0, 0, 7), false, Replace::kReplace},
      {V(3, 0, 0, 7), V(3, 0, 0, 7), true, Replace::kKeepEqual},
      {V(3, 0, 0, 7), V(99, 0, 0, 1), false, Replace::kKeepOlder},
      {V(3, 0, 0, 7), V(3, 0, 1, 0), true, Replace::kKeepOlder},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecideVersionedReplace(c.incoming, c.installed, c.keepEqual), c.verdict);
}

TEST(RunDecisions, RequiredFailuresFailARunBestEffortOnesDoNot) {
  const ItemOutcome ok{true, ItemStatus::kOk}, failedRequired{true, ItemStatus::kFailed},
      failedBestEffort{false, ItemStatus::kFailed}, stopped{true, ItemStatus::kCancelled};
  struct Case {
    const char* name;
    std::vector<ItemOutcome> items;
    bool needReboot;
    RunResult result;
    int exitCode;
  } cases[] = {
      {"all done", {ok, ok, ok}, false, RunResult::kSucceeded, 0},
      {"all done, a file waits for the restart", {ok, ok}, true, RunResult::kSucceeded, 3010},
      {"a best-effort item failed", {ok, failedBestEffort, ok}, false, RunResult::kSucceeded, 0},
      {"a required item failed", {ok, failedBestEffort, failedRequired}, false, RunResult::kFailed, 1603},
      {"a required item failed, a restart would be needed", {failedRequired}, true, RunResult::kFailed, 1603},
      {"stopped by the user", {ok, stopped}, false, RunResult::kCancelled, 1602},
      {"stopped after a best-effort failure", {failedBestEffort, stopped}, true, RunResult::kCancelled, 1602},
      {"nothing ran", {}, false, RunResult::kSucceeded, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult result = DecideRunResult(c.items);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(ExitCodeFor(result, c.needReboot), c.exitCode);
  }
}

}  // namespace
