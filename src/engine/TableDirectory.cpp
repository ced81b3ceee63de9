#include "engine/TableDirectory.h"

namespace corvane::engine {

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Windows drops trailing dots and blanks from every path element, so an
// element of dots and blanks only names the folder itself (".") or, for
// "..", its parent.
bool IsDotsAndBlanks(const std::wstring& element) {
  return element.find_first_not_of(L". ") == std::wstring::npos;
}

}  // namespace

bool IsRemovableTableDirectory(const std::wstring& text) {
  if (text.empty() || IsSeparator(text.front())) return false;  // "\dir", "\\server\share"
  if (text.find(L':') != std::wstring::npos) return false;      // "C:\dir", "C:dir", streams
  size_t begin = 0;
  size_t end = text.size();
  while (end > begin && IsSeparator(text[end - 1])) --end;
  if (begin == end) return false;
  // Every element between separators; doubled separators are one to the
  // system and are tolerated.
  bool named = false;
  while (begin < end) {
    size_t next = begin;
    while (next < end && !IsSeparator(text[next])) ++next;
    if (next > begin) {
      if (IsDotsAndBlanks(text.substr(begin, next - begin))) return false;
      named = true;
    }
    begin = next + 1;
  }
  return named;
}

}  // namespace corvane::engine
