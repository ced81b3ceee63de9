// Local time as the logs show it.
#pragma once

#include <cstdint>

namespace corvane {

// Minutes to add to UTC for local time at `filetime` (a FILETIME as 100 ns
// ticks), by the time-zone rules of that moment (daylight saving included),
// rounded to whole minutes; 0 when the system cannot convert it. The install
// log and the log collector print their times with it.
int LocalOffsetMinutes(uint64_t filetime);

}  // namespace corvane
