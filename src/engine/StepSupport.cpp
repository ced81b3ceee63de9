#include "engine/StepSupport.h"

#include <vector>

#include "config/UIConfig.h"

namespace corvane::engine {

int32_t TableSwitch(const wchar_t* key, int32_t defaultValue) {
  int32_t value = defaultValue;
  if (!CUIConfig::GetInstance()->GetHex(key, &value, defaultValue)) return defaultValue;
  return value;
}

std::wstring CommonText(const wchar_t* section, const wchar_t* key, uint32_t capacity) {
  std::vector<wchar_t> buffer(capacity, L'\0');
  if (!CUIConfig::GetInstance()->GetCommonString(section, key, buffer.data(), capacity)) return std::wstring();
  return std::wstring(buffer.data());
}

int32_t CommonInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue) {
  int32_t value = defaultValue;
  if (!CUIConfig::GetInstance()->GetCommonInt(section, key, &value, defaultValue)) return defaultValue;
  return value;
}

LONG SetRegString(HKEY key, const wchar_t* name, const std::wstring& value) {
  return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

LONG SetRegDword(HKEY key, const wchar_t* name, DWORD value) {
  return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::wstring Bounded(std::wstring text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

}  // namespace corvane::engine
