// Small helpers the engine's steps share: texts and switches of the active
// string tables and the common settings file, and registry value writes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "config/UIConfig.h"

namespace corvane::engine {

// The text of a string-table key (config/UIConfig.h), as the steps name it.
using corvane::TableText;

// A "Const" switch of the string table; `defaultValue` when it is absent or
// unreadable.
int32_t TableSwitch(const wchar_t* key, int32_t defaultValue);

// A string of the common settings file (section, key); empty when missing.
std::wstring CommonText(const wchar_t* section, const wchar_t* key, uint32_t capacity);

// An integer of the common settings file; `defaultValue` when it is 0,
// missing, or no file is set.
int32_t CommonInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue);

// REG_SZ with its terminating null; REG_DWORD. The result of RegSetValueExW.
LONG SetRegString(HKEY key, const wchar_t* name, const std::wstring& value);
LONG SetRegDword(HKEY key, const wchar_t* name, DWORD value);

// At most `limit` characters of `text` (a bounded copy into a buffer of
// limit + 1 characters).
std::wstring Bounded(std::wstring text, size_t limit);

}  // namespace corvane::engine
