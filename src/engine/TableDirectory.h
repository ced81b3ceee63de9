// Directories that string-table texts name below programFilesDir and that
// removal deletes as whole trees. A table is data, not code: a text that
// would lead out of programFilesDir, or name programFilesDir itself, must
// never become a tree deletion.
#pragma once

#include <string>

namespace corvane::engine {

// True when `text` names a directory strictly below its base: relative (no
// leading separator), without a drive or any other colon, without an element
// that the system reduces to nothing or to a step upwards ("", ".", "..",
// "...", dots and blanks only), and with something left after trimming
// separators at both ends.
bool IsRemovableTableDirectory(const std::wstring& text);

}  // namespace corvane::engine
