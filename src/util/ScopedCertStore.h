// Owning wrappers for CryptoAPI certificate stores and certificate contexts.
// (The store keeps a class of its own: it carries the flags it is closed
// with.)
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <utility>

#include "util/ScopedResource.h"

namespace corvane {

// An open certificate store, closed with CertCloseStore. `closeFlags` is
// passed to CertCloseStore (CERT_CLOSE_STORE_FORCE_FLAG frees every context
// still open on the store; hold none of them past the store then).
class ScopedCertStore {
 public:
  ScopedCertStore() = default;
  explicit ScopedCertStore(HCERTSTORE store, DWORD closeFlags = 0) : store_(store), flags_(closeFlags) {}
  ~ScopedCertStore() { Reset(); }
  ScopedCertStore(const ScopedCertStore&) = delete;
  ScopedCertStore& operator=(const ScopedCertStore&) = delete;
  ScopedCertStore(ScopedCertStore&& other) noexcept
      : store_(std::exchange(other.store_, nullptr)), flags_(other.flags_) {}
  ScopedCertStore& operator=(ScopedCertStore&& other) noexcept {
    if (this != &other) {
      Reset();
      store_ = std::exchange(other.store_, nullptr);
      flags_ = other.flags_;
    }
    return *this;
  }

  explicit operator bool() const { return store_ != nullptr; }
  HCERTSTORE Get() const { return store_; }
  void Reset() {
    if (store_) ::CertCloseStore(store_, flags_);
    store_ = nullptr;
  }

 private:
  HCERTSTORE store_ = nullptr;
  DWORD flags_ = 0;
};

// A certificate context, freed with CertFreeCertificateContext. For a walk
// with CertEnumCertificatesInStore, Next() hands the held context to the call
// (which frees it) and holds the one it returns.
class ScopedCertContext : public ScopedResource<NullIsNothing<PCCERT_CONTEXT, &::CertFreeCertificateContext>> {
 public:
  using ScopedResource::ScopedResource;
  // The store's next certificate after the held one (the first when none is
  // held); false at the end of the store.
  bool Next(HCERTSTORE store) {
    Reset(::CertEnumCertificatesInStore(store, Release()));
    return IsValid();
  }
};

}  // namespace corvane
