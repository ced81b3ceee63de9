#include "engine/StepSupport.h"

#include <vector>

#include "base/Log.h"
#include "engine/Journal.h"
#include "util/LogText.h"

namespace corvane::engine {

namespace {
constexpr const char* kSource = ".\\PackageExecutor";
}  // namespace

std::wstring RegKeyName(HKEY root, const std::wstring& path, REGSAM view) { return RegistryKeyName(root, path, view); }

LONG WriteRegValue(HKEY key, const std::wstring& keyName, const wchar_t* name, DWORD type, const BYTE* data,
                   DWORD size) {
  const LONG result = ::RegSetValueExW(key, name, 0, type, data, size);
  if (result != ERROR_SUCCESS) {
    WriteLog(kLogError, kSource, __LINE__, "WriteRegValue()->Failed to write the value \"%s\" of %s, error code: %d.",
             ToLogText(name ? name : L"").c_str(), ToLogText(keyName).c_str(), static_cast<int>(result));
  }
  return result;
}

LONG SetRegString(HKEY key, const std::wstring& keyName, const wchar_t* name, const std::wstring& value) {
  return WriteRegValue(key, keyName, name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG SetRegDword(HKEY key, const std::wstring& keyName, const wchar_t* name, DWORD value) {
  return WriteRegValue(key, keyName, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG SetRegBinary(HKEY key, const std::wstring& keyName, const wchar_t* name, const BYTE* data, DWORD size) {
  return WriteRegValue(key, keyName, name, REG_BINARY, data, size);
}

LONG CreateRegKey(HKEY root, const std::wstring& path, REGSAM access, HKEY* key) {
  const LONG result = ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, key, nullptr);
  if (result != ERROR_SUCCESS) {
    WriteLog(kLogError, kSource, __LINE__, "CreateRegKey()->Failed to create the key %s, error code: %d.",
             ToLogText(RegKeyName(root, path, access & (KEY_WOW64_64KEY | KEY_WOW64_32KEY))).c_str(),
             static_cast<int>(result));
  }
  return result;
}

std::wstring Bounded(std::wstring text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

std::vector<std::wstring> SplitBarList(const std::wstring& list) {
  std::vector<std::wstring> entries;
  for (size_t begin = 0;;) {
    const size_t bar = list.find(L'|', begin);
    entries.push_back(list.substr(begin, bar == std::wstring::npos ? std::wstring::npos : bar - begin));
    if (bar == std::wstring::npos) return entries;
    begin = bar + 1;
  }
}

}  // namespace corvane::engine
