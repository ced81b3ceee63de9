// Small helpers the engine's items share: registry value writes through an
// open key (the compatibility-view list, Utils::SetRegValue), bounded texts
// and the tables' "|"-lists.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::engine {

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
