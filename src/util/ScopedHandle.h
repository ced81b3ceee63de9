// Owning wrappers for kernel handles. Every HANDLE the program opens is held
// by one of these, so no path can leak it.
#pragma once

#include <windows.h>

#include <utility>

namespace corvane {

// Traits: which value means "no handle" for a kind of HANDLE.
struct FileHandleTraits {  // CreateFile and friends: INVALID_HANDLE_VALUE
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
};
struct KernelHandleTraits {  // mutexes, events, processes, threads: NULL
  static HANDLE Invalid() { return nullptr; }
};

template <class Traits>
class ScopedHandleT {
 public:
  ScopedHandleT() = default;
  explicit ScopedHandleT(HANDLE h) : h_(h) {}
  ~ScopedHandleT() { Reset(); }
  ScopedHandleT(const ScopedHandleT&) = delete;
  ScopedHandleT& operator=(const ScopedHandleT&) = delete;
  ScopedHandleT(ScopedHandleT&& other) noexcept : h_(other.Release()) {}
  ScopedHandleT& operator=(ScopedHandleT&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  bool IsValid() const { return h_ != Traits::Invalid() && h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return IsValid(); }
  HANDLE Get() const { return h_; }
  HANDLE Release() { return std::exchange(h_, Traits::Invalid()); }
  void Reset(HANDLE h = Traits::Invalid()) {
    if (IsValid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = Traits::Invalid();
};

using ScopedFileHandle = ScopedHandleT<FileHandleTraits>;
using ScopedHandle = ScopedHandleT<KernelHandleTraits>;

}  // namespace corvane
