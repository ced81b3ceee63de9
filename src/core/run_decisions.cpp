#include "core/run_decisions.h"

namespace corvane::decisions {

bool ParseVersion(const std::u16string& text, Version* out) {
  if (!out) return false;
  size_t separators = 0;
  for (char16_t c : text) {
    if (c == u'.' || c == u',') {
      if (++separators > 4) return false;
    } else if (c < u'0' || c > u'9') {
      return false;
    }
  }
  if (separators == 0 || text[0] == u'.' || text[0] == u',') return false;
  Version version;
  size_t index = 0;
  for (char16_t c : text) {
    if (index >= 4) break;
    if (c == u'.' || c == u',') {
      ++index;
      continue;
    }
    const uint32_t digit = static_cast<uint32_t>(c - u'0');
    uint32_t& part = version.parts[index];
    // Saturate rather than wrap, so that an absurd part still compares large.
    part = part > (0xFFFFFFFFu - digit) / 10 ? 0xFFFFFFFFu : part * 10 + digit;
  }
  *out = version;
  return true;
}

int CompareVersions(const Version& a, const Version& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.parts[i] > b.parts[i]) return 1;
    if (a.parts[i] < b.parts[i]) return -1;
  }
  return 0;
}

Gate DecideVersionGate(bool installed, const std::u16string& installedText, const Version& package) {
  if (!installed) return Gate::kNotInstalled;
  Version have;
  if (!ParseVersion(installedText, &have)) have = Version();
  const int order = CompareVersions(package, have);
  return order > 0 ? Gate::kOlderInstalled : (order == 0 ? Gate::kSameVersion : Gate::kNewerInstalled);
}

Replace DecideVersionedReplace(const Version& incoming, const Version& installed, bool keepEqual) {
  const int order = CompareVersions(incoming, installed);
  if (order < 0) return Replace::kKeepOlder;
  if (order == 0 && keepEqual) return Replace::kKeepEqual;
  return Replace::kReplace;
}

RunResult DecideRunResult(const std::vector<ItemOutcome>& items) {
  for (const ItemOutcome& item : items) {
    if (item.status == ItemStatus::kCancelled) return RunResult::kCancelled;
    if (item.status == ItemStatus::kFailed && item.required) return RunResult::kFailed;
  }
  return RunResult::kSucceeded;
}

int ExitCodeFor(RunResult result, bool needReboot) {
  switch (result) {
    case RunResult::kSucceeded:
      return needReboot ? 3010 : 0;
    case RunResult::kCancelled:
      return 1602;
    case RunResult::kFailed:
      break;
  }
  return 1603;
}

}  // namespace corvane::decisions
