#include "engine/RegistryAccess.h"

#include <vector>

#include "base/Log.h"
#include "util/LogText.h"
#include "util/ScopedRegKey.h"
#include "util/SystemLibrary.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
using RegDeleteTreeWFn = LONG(WINAPI*)(HKEY, LPCWSTR);

bool Missing(LONG result) { return result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND; }

std::string ValueWhat(const RegistryPlace& place, const wchar_t* name) {
  return "the value \"" + ToLogText(name ? name : L"") + "\" of " + ToLogText(place.Name());
}

// The key itself (no subkeys left): in its view where the system can name
// one (RegDeleteKeyExW, looked up at run time), else as the process sees it.
LONG DeleteOneKey(const RegistryPlace& place) {
  if (place.view != 0) {
    if (auto deleteKeyEx = SystemFunction<RegDeleteKeyExWFn>(L"advapi32.dll", "RegDeleteKeyExW"))
      return deleteKeyEx(place.root, place.path.c_str(), place.view, 0);
  }
  return ::RegDeleteKeyW(place.root, place.path.c_str());
}

// Everything below an open key, for systems without RegDeleteTreeW: the
// first subkey over and over (each deletion shifts the others up); one that
// will not go ends the walk.
LONG DeleteSubkeys(const RegistryPlace& place, int depth) {
  if (depth > 64) return ERROR_CANTWRITE;
  ScopedRegKey key;
  LONG result = ::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | place.view, key.Receive());
  if (result != ERROR_SUCCESS) return result;
  std::wstring previous;
  for (;;) {
    wchar_t name[256] = {};
    DWORD length = 256;
    result = ::RegEnumKeyExW(key.Get(), 0, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS) return result;
    if (previous == name) return ERROR_CANTWRITE;
    previous = name;
    const RegistryPlace child{place.root, place.path + L"\\" + name, place.view};
    result = DeleteSubkeys(child, depth + 1);
    if (result == ERROR_SUCCESS) result = DeleteOneKey(child);
    if (result != ERROR_SUCCESS) return result;
  }
}

}  // namespace

Status RegistryWriter::Create() {
  if (created_) return Status::Ok();
  if (journal_) journal_->RegistryKeyBefore(place_.root, place_.path, place_.view);
  ScopedRegKey key;
  const LONG result = ::RegCreateKeyExW(place_.root, place_.path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | place_.view,
                                        nullptr, key.Receive(), nullptr);
  if (result != ERROR_SUCCESS) {
    WriteLog(kLogError, kSource, __LINE__, "CreateRegKey()->Failed to create the key %s, error code: %d.",
             ToLogText(place_.Name()).c_str(), static_cast<int>(result));
    return Status::Failed("the key " + ToLogText(place_.Name()), static_cast<DWORD>(result));
  }
  created_ = true;
  return Status::Ok();
}

Status RegistryWriter::SetValue(const wchar_t* name, DWORD type, const BYTE* data, DWORD size) {
  Status status = Create();
  if (!status.ok()) return status;
  if (journal_) journal_->RegistryValueBefore(place_.root, place_.path, place_.view, name ? name : L"");
  ScopedRegKey key;
  LONG result = ::RegOpenKeyExW(place_.root, place_.path.c_str(), 0, KEY_SET_VALUE | place_.view, key.Receive());
  if (result == ERROR_SUCCESS) result = ::RegSetValueExW(key.Get(), name, 0, type, data, size);
  if (result != ERROR_SUCCESS) {
    WriteLog(kLogError, kSource, __LINE__, "WriteRegValue()->Failed to write the value \"%s\" of %s, error code: %d.",
             ToLogText(name ? name : L"").c_str(), ToLogText(place_.Name()).c_str(), static_cast<int>(result));
    return Status::Failed(ValueWhat(place_, name), static_cast<DWORD>(result));
  }
  return Status::Ok();
}

Status RegistryWriter::SetString(const wchar_t* name, const std::wstring& value) {
  return SetValue(name, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

Status RegistryWriter::SetDword(const wchar_t* name, DWORD value) {
  return SetValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

Status RegistryWriter::SetBinary(const wchar_t* name, const BYTE* data, DWORD size) {
  return SetValue(name, REG_BINARY, data, size);
}

Status DeleteRegistryValue(const RegistryPlace& place, const wchar_t* name, Journal* journal) {
  ScopedRegKey key;
  LONG result = ::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_SET_VALUE | KEY_QUERY_VALUE | place.view,
                                key.Receive());
  if (Missing(result)) return Status::Ok();
  if (result == ERROR_SUCCESS) {
    if (journal) journal->RegistryValueBefore(place.root, place.path, place.view, name ? name : L"");
    result = ::RegDeleteValueW(key.Get(), name);
    if (Missing(result)) return Status::Ok();
  }
  if (result != ERROR_SUCCESS) {
    WriteLog(kLogError, kSource, __LINE__, "DeleteRegValue()->Failed to delete the value \"%s\" of %s, error code: %d.",
             ToLogText(name ? name : L"").c_str(), ToLogText(place.Name()).c_str(), static_cast<int>(result));
    return Status::Failed(ValueWhat(place, name), static_cast<DWORD>(result));
  }
  return Status::Ok();
}

Status DeleteRegistryTree(const RegistryPlace& place) {
  if (place.path.empty()) return Status::Failed("the key " + ToLogText(place.Name()), ERROR_INVALID_PARAMETER);
  LONG result = ERROR_SUCCESS;
  {
    ScopedRegKey key;
    result = ::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_ALL_ACCESS | place.view, key.Receive());
    if (Missing(result)) return Status::Ok();
    if (result == ERROR_SUCCESS) {
      auto deleteTree = SystemFunction<RegDeleteTreeWFn>(L"advapi32.dll", "RegDeleteTreeW");
      result = deleteTree ? deleteTree(key.Get(), nullptr) : DeleteSubkeys(place, 0);
    }
  }
  if (result == ERROR_SUCCESS) result = DeleteOneKey(place);
  if (Missing(result)) return Status::Ok();
  if (result != ERROR_SUCCESS) {
    WriteLog(kLogError, kSource, __LINE__, "DeleteRegKey()->Failed to delete the key %s, error code: %d.",
             ToLogText(place.Name()).c_str(), static_cast<int>(result));
    return Status::Failed("the key " + ToLogText(place.Name()), static_cast<DWORD>(result));
  }
  return Status::Ok();
}

Status DeleteRegistryKey(const RegistryPlace& place) {
  if (place.path.empty()) return Status::Failed("the key " + ToLogText(place.Name()), ERROR_INVALID_PARAMETER);
  const LONG result = DeleteOneKey(place);
  if (result == ERROR_SUCCESS || Missing(result)) return Status::Ok();
  WriteLog(kLogError, kSource, __LINE__, "DeleteRegKey()->Failed to delete the key %s, error code: %d.",
           ToLogText(place.Name()).c_str(), static_cast<int>(result));
  return Status::Failed("the key " + ToLogText(place.Name()), static_cast<DWORD>(result));
}

bool RegistryKeyExists(const RegistryPlace& place) {
  ScopedRegKey key;
  return ::RegOpenKeyExW(place.root, place.path.c_str(), 0, KEY_QUERY_VALUE | place.view, key.Receive()) ==
         ERROR_SUCCESS;
}

}  // namespace corvane::engine
