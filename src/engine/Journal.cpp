#include "engine/Journal.h"

#include <memory>
#include <vector>

#include "base/Log.h"
#include "engine/RegistryAccess.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/ScopedRegKey.h"
#include "util/Utils.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The earlier state of one registry value.
struct ValueBefore {
  bool present = false;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

ValueBefore ReadValue(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
  ValueBefore before;
  ScopedRegKey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Receive()) != ERROR_SUCCESS) return before;
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = 0;
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &before.type, nullptr, &size) != ERROR_SUCCESS)
      return before;
    before.data.assign(size, 0);
    const LONG result =
        ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &before.type, before.data.data(), &size);
    if (result == ERROR_MORE_DATA) continue;  // it grew in between
    if (result != ERROR_SUCCESS) return ValueBefore();
    before.data.resize(size);
    before.present = true;
    return before;
  }
  return ValueBefore();
}

// Deletes `path` now, or, when it is in use, at the next restart (moved
// aside first). True when it is gone now.
bool DeleteNowOrAtRestart(const std::wstring& path, bool* needReboot) {
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (::DeleteFileW(path.c_str()) || !Exists(path)) return true;
  if (MoveToTempAndDeleteAtReboot(path.c_str())) {
    if (needReboot) *needReboot = true;
    return false;
  }
  ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (needReboot) *needReboot = true;
  return false;
}

}  // namespace

std::wstring RegistryKeyName(HKEY root, const std::wstring& path, REGSAM view) {
  const wchar_t* rootName = root == HKEY_LOCAL_MACHINE  ? L"HKLM"
                            : root == HKEY_CURRENT_USER ? L"HKCU"
                            : root == HKEY_CLASSES_ROOT ? L"HKCR"
                            : root == HKEY_USERS        ? L"HKU"
                                                        : L"?";
  std::wstring name = std::wstring(rootName) + L"\\" + path;
  if (view & KEY_WOW64_64KEY) name += L" (64-bit view)";
  if (view & KEY_WOW64_32KEY) name += L" (32-bit view)";
  return name;
}

std::wstring SetAsideName(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  const std::wstring base = (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"ToDelete";
  for (int n = 1;; ++n) {
    const std::wstring aside = base + L"_" + std::to_wstring(n) + L".kyf";
    if (!Exists(aside)) return aside;
  }
}

void Journal::Record(std::function<Status()> undo, std::function<void()> commit) {
  entries_.push_back(Entry{std::move(undo), std::move(commit)});
}

void Journal::RegistryValueBefore(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name) {
  auto before = std::make_shared<ValueBefore>(ReadValue(root, path, view, name));
  Record([root, path, view, name, before]() -> Status {
    const RegistryPlace place{root, path, view};
    if (!before->present) return DeleteRegistryValue(place, name.c_str());
    RegistryWriter writer(place, nullptr);
    return writer.SetValue(name.c_str(), before->type, before->data.data(), static_cast<DWORD>(before->data.size()));
  });
}

void Journal::RegistryKeyBefore(HKEY root, const std::wstring& path, REGSAM view) {
  // The first missing key on the way down is the top of what gets created.
  for (size_t end = path.find(L'\\');; end = path.find(L'\\', end + 1)) {
    const std::wstring prefix = path.substr(0, end);
    if (!prefix.empty() && !RegistryKeyExists({root, prefix, view})) {
      Record([root, prefix, view]() { return DeleteRegistryTree({root, prefix, view}); });
      return;
    }
    if (end == std::wstring::npos) return;
  }
}

void Journal::FileCreated(const std::wstring& path) {
  Record([path]() -> Status {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::DeleteFileW(path.c_str()) || !Exists(path)) return Status::Ok();
    const DWORD error = ::GetLastError();
    // In use (a loaded module): it goes at the next restart.
    if (MoveToTempAndDeleteAtReboot(path.c_str())) return Status::Ok();
    return Status::Failed("the file " + ToLogText(path), error);
  });
}

void Journal::FileSetAside(const std::wstring& path, const std::wstring& aside, bool* needReboot) {
  Record(
      [path, aside]() -> Status {
        // The new file goes (set aside itself when it is in use), the old one
        // comes back under its name.
        if (Exists(path)) {
          ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          if (!::DeleteFileW(path.c_str()) && Exists(path)) {
            const std::wstring newAside = SetAsideName(path);
            if (::MoveFileW(path.c_str(), newAside.c_str()))
              DeleteNowOrAtRestart(newAside, nullptr);
            else
              return Status::Failed("the file " + ToLogText(path), ::GetLastError());
          }
        }
        if (!::MoveFileW(aside.c_str(), path.c_str()))
          return Status::Failed("the file " + ToLogText(aside), ::GetLastError());
        return Status::Ok();
      },
      [aside, needReboot]() {
        WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::Commit()->Delete %s.", ToLogText(aside).c_str());
        DeleteNowOrAtRestart(aside, needReboot);
      });
}

void Journal::FoldersBefore(const std::wstring& path) {
  // The file's folder and the parents that are not there yet, deepest last.
  std::vector<std::wstring> missing;
  for (std::wstring folder = FolderOf(path); folder.size() > 3 && !Exists(folder); folder = FolderOf(folder))
    missing.push_back(folder);
  // Recorded top-down, so that undo (in reverse) removes the deepest first.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    const std::wstring folder = *it;
    Record([folder]() -> Status {
      // Only when nothing else lives in it now.
      if (Exists(folder) && !::RemoveDirectoryW(folder.c_str()) && ::GetLastError() != ERROR_DIR_NOT_EMPTY)
        return Status::Failed("the folder " + ToLogText(folder), ::GetLastError());
      return Status::Ok();
    });
  }
}

Status Journal::Undo() {
  Status result;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->undo) result.Also(it->undo());
  entries_.clear();
  return result;
}

void Journal::Commit() {
  for (Entry& entry : entries_)
    if (entry.commit) entry.commit();
  entries_.clear();
}

}  // namespace corvane::engine
