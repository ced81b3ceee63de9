// Owning wrapper for a FindFirstFileW listing; closed with FindClose.
#pragma once

#include <windows.h>

#include <utility>

namespace corvane {

class ScopedFindHandle {
 public:
  ScopedFindHandle() = default;
  explicit ScopedFindHandle(HANDLE h) : h_(h) {}
  ~ScopedFindHandle() { Reset(); }
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;
  ScopedFindHandle(ScopedFindHandle&& other) noexcept : h_(other.Release()) {}
  ScopedFindHandle& operator=(ScopedFindHandle&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE Get() const { return h_; }
  HANDLE Release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void Reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) ::FindClose(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace corvane
