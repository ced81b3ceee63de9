// Small helpers the engine's steps share: texts and switches of the active
// string tables and the common settings file, and registry value writes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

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

// How the log names a registry key: "HKLM\SOFTWARE\..." (HKCU, HKCR, HKU
// for the other roots), followed by " (64-bit view)" or " (32-bit view)"
// when `view` chooses one.
std::wstring RegKeyName(HKEY root, const std::wstring& path, REGSAM view = 0);

// Value writes: RegSetValueExW, and REG_SZ with its terminating null,
// REG_DWORD, REG_BINARY. The result of RegSetValueExW; a failure is logged at
// level 3 with the key (as `keyName` names it, see RegKeyName), the value's
// name and the error code, and the caller goes on.
LONG WriteRegValue(HKEY key, const std::wstring& keyName, const wchar_t* name, DWORD type, const BYTE* data,
                   DWORD size);
LONG SetRegString(HKEY key, const std::wstring& keyName, const wchar_t* name, const std::wstring& value);
LONG SetRegDword(HKEY key, const std::wstring& keyName, const wchar_t* name, DWORD value);
LONG SetRegBinary(HKEY key, const std::wstring& keyName, const wchar_t* name, const BYTE* data, DWORD size);

// RegCreateKeyExW of `path` below `root` with `access`; a failure is logged
// at level 3 with the key and the error code. The result of RegCreateKeyExW.
LONG CreateRegKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key);

// At most `limit` characters of `text` (a bounded copy into a buffer of
// limit + 1 characters).
std::wstring Bounded(std::wstring text, size_t limit);

// The entries of a "|"-separated list of the tables, in order, empty ones
// included ("a||b" gives "a", "", "b"; "" gives one empty entry).
std::vector<std::wstring> SplitBarList(const std::wstring& list);

}  // namespace corvane::engine
