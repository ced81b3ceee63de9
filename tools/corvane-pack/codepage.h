// Conversion of file names between UTF-8 and a Windows ANSI code page.
#pragma once

#include <string>

namespace corvane::pack {

// Converts UTF-8 text to the code page. False when a character has no
// exact counterpart there (no best-fit substitutes, no '?').
bool Utf8ToCodePage(const std::string& utf8, unsigned code_page, std::string& out);

// Converts code-page bytes to UTF-8. False on bytes the code page does not define.
bool CodePageToUtf8(const std::string& bytes, unsigned code_page, std::string& out);

// True when the code page can be used on this system.
bool CodePageAvailable(unsigned code_page);

}  // namespace corvane::pack
