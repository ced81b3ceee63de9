// The crypt32.dll functions libcrypto (its CryptoAPI engine) and the
// engine's certificate steps call, bound at run time to crypt32 of the
// system directory.
//
// crypt32 is not among the DLLs the loader always takes from the system
// directory, so the installer must not import it. This file, a source of
// every installer executable (not of a library, so that its definitions come
// before crypt32's import library on the link line), defines the import
// slots libcrypto calls through, under the names that import library would
// give them; the first call through a slot loads crypt32 with
// LoadSystemLibrary and goes on to the real function. Should crypt32 or the
// function be missing, the call fails as the function reports failure, with
// ERROR_PROC_NOT_FOUND. A function libcrypto or the engine starts to use later is taken
// from the import library again, and the installer's import check
// (cmake/CorvaneCheckImports.cmake) then fails the build: add it here.
#include <windows.h>

#include <wincrypt.h>

#include "util/SystemLibrary.h"

namespace {

template <class Fn>
Fn Crypt32(const char* name) {
  return corvane::SystemFunction<Fn>(L"crypt32.dll", name);
}

// Looks the function up once; on failure sets the last error.
#define CORVANE_CRYPT32_FUNCTION(name)                                      \
  static const auto real = Crypt32<decltype(&::name)>(#name);               \
  if (!real) ::SetLastError(ERROR_PROC_NOT_FOUND)

HCERTSTORE WINAPI OpenStore(LPCSTR provider, DWORD encoding, HCRYPTPROV_LEGACY cryptProvider, DWORD flags,
                            const void* parameter) {
  CORVANE_CRYPT32_FUNCTION(CertOpenStore);
  return real ? real(provider, encoding, cryptProvider, flags, parameter) : nullptr;
}

BOOL WINAPI CloseStore(HCERTSTORE store, DWORD flags) {
  CORVANE_CRYPT32_FUNCTION(CertCloseStore);
  return real ? real(store, flags) : FALSE;
}

PCCERT_CONTEXT WINAPI EnumCertificatesInStore(HCERTSTORE store, PCCERT_CONTEXT previous) {
  CORVANE_CRYPT32_FUNCTION(CertEnumCertificatesInStore);
  return real ? real(store, previous) : nullptr;
}

PCCERT_CONTEXT WINAPI FindCertificateInStore(HCERTSTORE store, DWORD encoding, DWORD findFlags, DWORD findType,
                                             const void* findParameter, PCCERT_CONTEXT previous) {
  CORVANE_CRYPT32_FUNCTION(CertFindCertificateInStore);
  return real ? real(store, encoding, findFlags, findType, findParameter, previous) : nullptr;
}

PCCERT_CONTEXT WINAPI DuplicateCertificateContext(PCCERT_CONTEXT context) {
  CORVANE_CRYPT32_FUNCTION(CertDuplicateCertificateContext);
  return real ? real(context) : nullptr;
}

BOOL WINAPI FreeCertificateContext(PCCERT_CONTEXT context) {
  CORVANE_CRYPT32_FUNCTION(CertFreeCertificateContext);
  return real ? real(context) : FALSE;
}

BOOL WINAPI GetCertificateContextProperty(PCCERT_CONTEXT context, DWORD property, void* data, DWORD* size) {
  CORVANE_CRYPT32_FUNCTION(CertGetCertificateContextProperty);
  return real ? real(context, property, data, size) : FALSE;
}

PCCERT_CONTEXT WINAPI CreateCertificateContext(DWORD encoding, const BYTE* encoded, DWORD length) {
  CORVANE_CRYPT32_FUNCTION(CertCreateCertificateContext);
  return real ? real(encoding, encoded, length) : nullptr;
}

BOOL WINAPI AddCertificateContextToStore(HCERTSTORE store, PCCERT_CONTEXT context, DWORD disposition,
                                         PCCERT_CONTEXT* added) {
  CORVANE_CRYPT32_FUNCTION(CertAddCertificateContextToStore);
  return real ? real(store, context, disposition, added) : FALSE;
}

BOOL WINAPI DeleteCertificateFromStore(PCCERT_CONTEXT context) {
  CORVANE_CRYPT32_FUNCTION(CertDeleteCertificateFromStore);
  // The call frees the context also when it fails; without crypt32 nothing
  // could have made the context in the first place.
  return real ? real(context) : FALSE;
}

BOOL WINAPI ControlStore(HCERTSTORE store, DWORD flags, DWORD control, const void* parameter) {
  CORVANE_CRYPT32_FUNCTION(CertControlStore);
  return real ? real(store, flags, control, parameter) : FALSE;
}

}  // namespace

// The slots, under the names of crypt32's import library: "__imp__Name@n"
// for 32-bit stdcall functions (n: bytes of arguments), "__imp_Name" on x64.
#if defined(__i386__)
#define CORVANE_IMPORT_SLOT(name, bytes) "__imp__" #name "@" #bytes
#else
#define CORVANE_IMPORT_SLOT(name, bytes) "__imp_" #name
#endif
#define CORVANE_CRYPT32_SLOT(name, bytes, function) \
  extern "C" void* const corvane_slot_##name __asm__(CORVANE_IMPORT_SLOT(name, bytes)) = \
      reinterpret_cast<void*>(&function)

CORVANE_CRYPT32_SLOT(CertOpenStore, 20, OpenStore);
CORVANE_CRYPT32_SLOT(CertCloseStore, 8, CloseStore);
CORVANE_CRYPT32_SLOT(CertEnumCertificatesInStore, 8, EnumCertificatesInStore);
CORVANE_CRYPT32_SLOT(CertFindCertificateInStore, 24, FindCertificateInStore);
CORVANE_CRYPT32_SLOT(CertDuplicateCertificateContext, 4, DuplicateCertificateContext);
CORVANE_CRYPT32_SLOT(CertFreeCertificateContext, 4, FreeCertificateContext);
CORVANE_CRYPT32_SLOT(CertGetCertificateContextProperty, 16, GetCertificateContextProperty);
CORVANE_CRYPT32_SLOT(CertCreateCertificateContext, 12, CreateCertificateContext);
CORVANE_CRYPT32_SLOT(CertAddCertificateContextToStore, 16, AddCertificateContextToStore);
CORVANE_CRYPT32_SLOT(CertDeleteCertificateFromStore, 4, DeleteCertificateFromStore);
CORVANE_CRYPT32_SLOT(CertControlStore, 16, ControlStore);
