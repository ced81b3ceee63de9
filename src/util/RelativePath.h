// The check for a path text from a string table that is appended to a folder
// of ours (program files, the all-users Programs folder, the desktop) and
// then deleted with everything below it.
#pragma once

namespace corvane {

// True when `text` names something strictly below whatever folder it is
// appended to: not empty once leading and trailing separators ("\" or "/")
// are trimmed, not absolute or rooted (no leading separator), no drive or
// stream (":"), and no element that Windows would read as the folder itself
// or one of its parents (an element made only of dots and blanks, such as
// ".", ".." or ". "). Doubled separators inside the text are harmless.
bool IsContainedRelativePath(const wchar_t* text);

}  // namespace corvane
