// COM on the calling thread: an initialisation that is undone on every path
// out of the scope, an owning interface pointer and an owning BSTR.
#pragma once

#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <utility>

namespace corvane {

// CoInitializeEx for the scope; CoUninitialize only when this scope's call
// counted (S_OK or S_FALSE). A thread already in the other apartment kind
// can still use COM: usable() is true then, and nothing is undone.
class ScopedComInit {
 public:
  explicit ScopedComInit(DWORD model = COINIT_APARTMENTTHREADED) : result_(::CoInitializeEx(nullptr, model)) {}
  ~ScopedComInit() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ScopedComInit(const ScopedComInit&) = delete;
  ScopedComInit& operator=(const ScopedComInit&) = delete;

  HRESULT result() const { return result_; }
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Holds one reference to a COM interface and releases it when it goes.
template <class T>
class ScopedComPtr {
 public:
  ScopedComPtr() = default;
  explicit ScopedComPtr(T* p) : p_(p) {}  // takes over a reference
  ~ScopedComPtr() { Reset(); }
  ScopedComPtr(const ScopedComPtr&) = delete;
  ScopedComPtr& operator=(const ScopedComPtr&) = delete;
  ScopedComPtr(ScopedComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ScopedComPtr& operator=(ScopedComPtr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.p_, nullptr));
    return *this;
  }

  explicit operator bool() const { return p_ != nullptr; }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  // For the calls that hand out an interface through T**: releases what is held.
  T** Receive() {
    Reset();
    return &p_;
  }
  // For the calls that hand out an interface through void** (IID given apart).
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  // Releases the interface now; the result of Release.
  ULONG Reset(T* p = nullptr) {
    ULONG count = 0;
    if (p_) count = p_->Release();
    p_ = p;
    return count;
  }

  // QueryInterface for another interface of the same object.
  template <class U>
  HRESULT As(const IID& iid, ScopedComPtr<U>& out) const {
    if (!p_) return E_POINTER;
    return p_->QueryInterface(iid, out.ReceiveVoid());
  }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR (SysAllocString's), freed when the holder goes. A BSTR may
// hold NULs: its length is its own, not the first NUL.
class ScopedBstr {
 public:
  ScopedBstr() = default;
  explicit ScopedBstr(const wchar_t* text) : s_(text ? ::SysAllocString(text) : nullptr) {}
  // A string of `length` characters, NULs included.
  ScopedBstr(const wchar_t* text, UINT length) : s_(::SysAllocStringLen(text, length)) {}
  ~ScopedBstr() { Reset(); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;
  ScopedBstr(ScopedBstr&& other) noexcept : s_(std::exchange(other.s_, nullptr)) {}
  ScopedBstr& operator=(ScopedBstr&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.s_, nullptr));
    return *this;
  }

  explicit operator bool() const { return s_ != nullptr; }
  BSTR Get() const { return s_; }
  UINT Length() const { return s_ ? ::SysStringLen(s_) : 0; }
  // For the calls that hand out a BSTR through BSTR*: frees what is held.
  BSTR* Receive() {
    Reset();
    return &s_;
  }
  BSTR Release() { return std::exchange(s_, nullptr); }
  void Reset(BSTR s = nullptr) {
    if (s_) ::SysFreeString(s_);
    s_ = s;
  }

 private:
  BSTR s_ = nullptr;
};

}  // namespace corvane
