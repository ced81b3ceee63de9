// Local time offset from the Windows time-zone rules.
#include <windows.h>

#include "log_lines.h"

namespace corvane::logcollect {

int LocalOffsetMinutes(uint64_t filetime) {
  FILETIME utc = {static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
  SYSTEMTIME utcTime = {}, localTime = {};
  FILETIME local = {};
  if (!::FileTimeToSystemTime(&utc, &utcTime) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime) ||
      !::SystemTimeToFileTime(&localTime, &local))
    return 0;
  int64_t localTicks = static_cast<int64_t>(static_cast<uint64_t>(local.dwHighDateTime) << 32 | local.dwLowDateTime);
  int64_t utcTicks = static_cast<int64_t>(filetime);
  // SYSTEMTIME keeps milliseconds only: round to whole minutes.
  int64_t diff = localTicks - utcTicks;
  const int64_t kMinute = 600000000LL;
  return static_cast<int>((diff >= 0 ? diff + kMinute / 2 : diff - kMinute / 2) / kMinute);
}

}  // namespace corvane::logcollect
