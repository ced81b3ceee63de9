// Local time offset from the Windows time-zone rules: the install log's own.
#include "log_lines.h"
#include "util/LocalTime.h"

namespace corvane::logcollect {

int LocalOffsetMinutes(uint64_t filetime) { return corvane::LocalOffsetMinutes(filetime); }

}  // namespace corvane::logcollect
