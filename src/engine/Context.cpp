#include "engine/Context.h"

#include <vector>

#include "config/UIConfig.h"
#include "engine/PackageExecutor.h"
#include "package/PackageParser.h"

namespace corvane::engine {

std::wstring Context::Text(const wchar_t* key) const { return tables.GetText(key); }

int32_t Context::Switch(const wchar_t* key, int32_t defaultValue) const {
  int32_t value = defaultValue;
  if (!tables.GetHex(key, &value, defaultValue)) return defaultValue;
  return value;
}

std::wstring Context::CommonText(const wchar_t* section, const wchar_t* key, uint32_t capacity) const {
  std::vector<wchar_t> buffer(capacity ? capacity : 1, L'\0');
  if (!tables.GetCommonString(section, key, buffer.data(), static_cast<uint32_t>(buffer.size()))) return std::wstring();
  buffer.back() = L'\0';
  return std::wstring(buffer.data());
}

int32_t Context::CommonInt(const wchar_t* section, const wchar_t* key, int32_t defaultValue) const {
  int32_t value = defaultValue;
  if (!tables.GetCommonInt(section, key, &value, defaultValue)) return defaultValue;
  return value;
}

bool Context::StopRequested() const { return stopRequested.load() || (host && host->StopRequested()); }

std::wstring Context::ExtractDir() const {
  wchar_t dir[MAX_PATH] = {};
  package.GetExtractDir(dir, MAX_PATH);
  return dir;
}

}  // namespace corvane::engine
