#include "util/RelativePath.h"

#include <cwchar>

namespace corvane {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Windows drops trailing dots and blanks from a path element, so an element
// made of nothing else names the folder it stands in (or, "..", its parent).
bool IsOnlyDotsAndBlanks(const wchar_t* begin, const wchar_t* end) {
  for (const wchar_t* p = begin; p != end; ++p)
    if (*p != L'.' && *p != L' ') return false;
  return true;
}

}  // namespace

bool IsContainedRelativePath(const wchar_t* text) {
  if (!text || !*text) return false;
  // Rooted ("\x", "\\server\share", "\\?\C:\x") or absolute.
  if (IsSeparator(text[0])) return false;
  if (std::wcschr(text, L':')) return false;
  bool anyElement = false;
  const wchar_t* p = text;
  while (*p) {
    const wchar_t* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    if (end != p) {
      if (IsOnlyDotsAndBlanks(p, end)) return false;
      anyElement = true;
    }
    p = *end ? end + 1 : end;
  }
  return anyElement;
}

}  // namespace corvane
