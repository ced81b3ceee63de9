// UTF-16 texts as the log carries them: bytes in the system ANSI code page.
#pragma once

#include <string>

namespace corvane {

// Characters the ANSI code page lacks become the system's default character.
std::string ToLogText(const wchar_t* text);
inline std::string ToLogText(const std::wstring& text) { return ToLogText(text.c_str()); }

}  // namespace corvane
