#include "util/LocalTime.h"

#include <windows.h>

namespace corvane {

int LocalOffsetMinutes(uint64_t filetime) {
  FILETIME utc = {static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
  SYSTEMTIME utcTime = {}, localTime = {};
  FILETIME local = {};
  if (!::FileTimeToSystemTime(&utc, &utcTime) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utcTime, &localTime) ||
      !::SystemTimeToFileTime(&localTime, &local))
    return 0;
  // SYSTEMTIME keeps milliseconds only: round to whole minutes.
  const int64_t diff = static_cast<int64_t>(static_cast<uint64_t>(local.dwHighDateTime) << 32 | local.dwLowDateTime) -
                       static_cast<int64_t>(filetime);
  const int64_t kMinute = 600000000LL;
  return static_cast<int>((diff >= 0 ? diff + kMinute / 2 : diff - kMinute / 2) / kMinute);
}

}  // namespace corvane
