// The registry as the engine's items use it: every key created and every
// value written or deleted in a named view, checked, and a failure logged
// with the key, the value's name and the system's error (callers go on or
// fail their item with it). With a journal, the earlier state is recorded
// first, so that the item can put it back.
#pragma once

#include <windows.h>

#include <string>

#include "engine/Journal.h"
#include "engine/Status.h"

namespace corvane::engine {

// `view`: KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0 for this process's own.
struct RegistryPlace {
  HKEY root;
  std::wstring path;
  REGSAM view;
  std::wstring Name() const { return RegistryKeyName(root, path, view); }
};

// Writes values below one key, creating it (and its parents) first.
class RegistryWriter {
 public:
  // `journal` may be null (nothing is recorded).
  RegistryWriter(RegistryPlace place, Journal* journal) : place_(std::move(place)), journal_(journal) {}

  // Creates the key (a failure is logged); the writes below need it.
  Status Create();
  Status SetString(const wchar_t* name, const std::wstring& value);
  Status SetDword(const wchar_t* name, DWORD value);
  Status SetBinary(const wchar_t* name, const BYTE* data, DWORD size);
  Status SetValue(const wchar_t* name, DWORD type, const BYTE* data, DWORD size);
  const RegistryPlace& place() const { return place_; }

 private:
  RegistryPlace place_;
  Journal* journal_;
  bool created_ = false;
};

// Deletes a value; success also when it (or its key) is not there.
Status DeleteRegistryValue(const RegistryPlace& place, const wchar_t* name, Journal* journal = nullptr);
// Deletes a key with everything below it; success also when it is not there.
Status DeleteRegistryTree(const RegistryPlace& place);
// Deletes a key that has no subkeys (one that has some stays: a failure);
// success also when it is not there.
Status DeleteRegistryKey(const RegistryPlace& place);
// Whether the key exists.
bool RegistryKeyExists(const RegistryPlace& place);

}  // namespace corvane::engine
