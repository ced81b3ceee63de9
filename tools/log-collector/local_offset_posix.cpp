// Local time offset from the C library's time-zone rules (TZ).
#include <ctime>

#include "log_lines.h"

namespace corvane::logcollect {

int LocalOffsetMinutes(uint64_t filetime) {
  const int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
  std::time_t seconds = static_cast<std::time_t>(static_cast<int64_t>(filetime / 10000000) - kEpochDelta);
  std::tm local = {};
  if (!localtime_r(&seconds, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace corvane::logcollect
