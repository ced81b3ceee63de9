// The decisions of an installation run that depend on nothing but their
// inputs, kept portable so that they are tested natively: how a version
// text reads, the version gate, whether a file of the package replaces the
// one in place, and what a run's items add up to (its result and the exit
// code a software-distribution tool sees).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::decisions {

struct Version {
  uint32_t parts[4] = {0, 0, 0, 0};  // major, minor, build, revision
};

// Digits separated by "." or ",": up to four parts (a fifth is ignored,
// missing and empty parts are 0, a part beyond 32 bits counts as 4294967295).
// At least one separator, no other character. False: rejected, *out untouched.
bool ParseVersion(const std::u16string& text, Version* out);
// 1 when a is newer than b, 0 when equal, -1 when a is older.
int CompareVersions(const Version& a, const Version& b);

// The version gate before an installation (numbers as the start-up gives
// them out): 1 the product is not installed, 2 the same version is
// installed, 3 an older one, 4 a newer one.
enum class Gate { kNotInstalled = 1, kSameVersion = 2, kOlderInstalled = 3, kNewerInstalled = 4 };
// `installedText` is the installed "DisplayVersion"; one that does not parse
// counts as 0.0.0.0.
Gate DecideVersionGate(bool installed, const std::u16string& installedText, const Version& package);

// A file with a version resource is not replaced by an older one, nor by an
// equal one where the configuration says so (`keepEqual`).
enum class Replace {
  kReplace,    // the new file is newer (or equal, and equal ones replace)
  kKeepOlder,  // the new file is older than the one in place
  kKeepEqual,  // the same version, and equal ones are kept
};
Replace DecideVersionedReplace(const Version& incoming, const Version& installed, bool keepEqual);

// What one work item came to.
enum class ItemStatus { kOk, kFailed, kCancelled };
struct ItemOutcome {
  bool required;
  ItemStatus status;
};
// What a run comes to.
enum class RunResult { kSucceeded, kFailed, kCancelled };
// An installation: the first required item that failed fails it (a stop the
// user asked for, before that, cancels it); best-effort failures do not
// count. A removal goes on past failures: any required failure fails it.
RunResult DecideRunResult(const std::vector<ItemOutcome>& items);
// The exit code: 0 succeeded, 3010 succeeded but a restart completes it,
// 1602 cancelled, 1603 failed.
int ExitCodeFor(RunResult result, bool needReboot);

}  // namespace corvane::decisions
