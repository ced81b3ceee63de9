// One owning wrapper for every kind of system resource the program holds:
// a handle, a registry key, a file listing, a certificate, a loaded DLL, a
// mapped view, memory of LocalAlloc. What differs is said by its traits:
//
//   struct Traits {
//     using Type = ...;                 // the resource's type (HANDLE, HKEY, ...)
//     static Type Invalid();            // the value that holds nothing
//     static bool IsValid(Type value);  // whether a value holds something
//     static void Close(Type value);    // frees a valid value
//   };
#pragma once

#include <utility>

namespace corvane {

// The traits of a resource whose "nothing" is null, freed by one function
// (RegCloseKey, FreeLibrary, ...): ScopedResource<NullIsNothing<HKEY, &::RegCloseKey>>.
template <class T, auto kClose>
struct NullIsNothing {
  using Type = T;
  static T Invalid() { return nullptr; }
  static bool IsValid(T value) { return value != nullptr; }
  static void Close(T value) { kClose(value); }
};

template <class Traits>
class ScopedResource {
 public:
  using Type = typename Traits::Type;

  ScopedResource() = default;
  explicit ScopedResource(Type value) : value_(value) {}
  ~ScopedResource() { Reset(); }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ScopedResource(ScopedResource&& other) noexcept : value_(other.Release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  bool IsValid() const { return Traits::IsValid(value_); }
  explicit operator bool() const { return IsValid(); }
  Type Get() const { return value_; }
  // Gives the resource up without freeing it.
  Type Release() { return std::exchange(value_, Traits::Invalid()); }
  // Frees what is held and holds `value` instead.
  void Reset(Type value = Traits::Invalid()) {
    if (Traits::IsValid(value_)) Traits::Close(value_);
    value_ = value;
  }
  // For the functions that hand a resource out through a pointer: frees what
  // is held first.
  Type* Receive() {
    Reset();
    return &value_;
  }

 private:
  Type value_ = Traits::Invalid();
};

}  // namespace corvane
