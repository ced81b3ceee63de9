// What a work item changed, in order, with the way back for each change:
// the earlier data of a registry value (or that it was absent), a key that
// was created, a file that was created or set aside (renamed next to its
// place: a backup costs a rename, never a copy), a folder that was made, a
// certificate that was added to a store. Undo goes back in reverse; Commit
// drops what was kept (deletes the files set aside).
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/Status.h"

namespace corvane::engine {

class Journal {
 public:
  // A change with its own way back (and, optionally, what its commit does).
  void Record(std::function<Status()> undo, std::function<void()> commit = nullptr);

  // Registry. Before a value is written or deleted: its present data (or
  // that there is none), to be written back. `root`, `path` and `view`
  // (KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0) name the key.
  void RegistryValueBefore(HKEY root, const std::wstring& path, REGSAM view, const std::wstring& name);
  // Before a key is created: the first key of `path` that does not exist yet
  // (if any), to be deleted with everything below it.
  void RegistryKeyBefore(HKEY root, const std::wstring& path, REGSAM view);

  // Files. A file that did not exist and was created at `path`.
  void FileCreated(const std::wstring& path);
  // The file at `path` was renamed to `aside` (in the same folder) and a new
  // one took its place: undo deletes the new one and renames `aside` back;
  // commit deletes `aside` (at the next restart when it is in use, which
  // sets `needReboot`).
  void FileSetAside(const std::wstring& path, const std::wstring& aside, bool* needReboot);
  // The folders of `path` that do not exist yet (the file's folder and its
  // parents), to be removed again when they are empty.
  void FoldersBefore(const std::wstring& path);

  // Goes back through every change in reverse; the first failure is the
  // result, and the rest is still undone.
  Status Undo();
  // Keeps every change: the files set aside are deleted.
  void Commit();
  bool empty() const { return entries_.empty(); }
  void Clear() { entries_.clear(); }

 private:
  struct Entry {
    std::function<Status()> undo;
    std::function<void()> commit;
  };
  std::vector<Entry> entries_;
};

// The name a registry key has in the log: "HKLM\SOFTWARE\..." followed by
// " (64-bit view)" or " (32-bit view)" when `view` chooses one.
std::wstring RegistryKeyName(HKEY root, const std::wstring& path, REGSAM view);

// A free name next to `path` for setting the file aside ("ToDelete_n.kyf"
// in its folder, the smallest n not taken).
std::wstring SetAsideName(const std::wstring& path);

}  // namespace corvane::engine
