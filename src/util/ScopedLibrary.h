// A loaded DLL, freed when its owner goes, and the loading of system DLLs by
// their full path in the system directory (never from the program's folder
// or the current directory, which a user may write to).
#pragma once

#include <windows.h>

#include <string>
#include <utility>

namespace corvane {

class ScopedLibrary {
 public:
  ScopedLibrary() = default;
  explicit ScopedLibrary(HMODULE module) : module_(module) {}
  ~ScopedLibrary() { Reset(); }
  ScopedLibrary(const ScopedLibrary&) = delete;
  ScopedLibrary& operator=(const ScopedLibrary&) = delete;
  ScopedLibrary(ScopedLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  ScopedLibrary& operator=(ScopedLibrary&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.module_, nullptr));
    return *this;
  }

  explicit operator bool() const { return module_ != nullptr; }
  HMODULE Get() const { return module_; }
  void Reset(HMODULE module = nullptr) {
    if (module_) ::FreeLibrary(module_);
    module_ = module;
  }

  // The exported function `name` as a pointer of type F; null when missing.
  template <class F>
  F Function(const char* name) const {
    return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name))) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

// Loads `name` (e.g. L"Advapi32.dll") from the system directory. Empty, with
// the last error set, when the directory cannot be read or the DLL not loaded.
inline ScopedLibrary LoadSystemLibrary(const wchar_t* name) {
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return ScopedLibrary();
  std::wstring path(system, length);
  path += L'\\';
  path += name;
  return ScopedLibrary(::LoadLibraryW(path.c_str()));
}

}  // namespace corvane
