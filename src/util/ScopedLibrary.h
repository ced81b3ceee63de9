// A loaded DLL, freed when its owner goes. System DLLs are loaded through
// SystemLibrary.h (from the system directory only).
#pragma once

#include <windows.h>

#include <utility>

#include "util/SystemLibrary.h"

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
    return GetTypedProcAddress<F>(module_, name);
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace corvane
