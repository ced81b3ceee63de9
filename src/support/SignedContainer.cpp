#include "support/SignedContainer.h"

#include <windows.h>
#include <openssl/crypto.h>

#include <cwchar>
#include <new>
#include <vector>

#include "base/Status.h"
#include "core/rsa_verify.h"
#include "core/signed_container.h"
#include "util/ScopedHandle.h"

// The build's public key, generated from CORVANE_SIGNING_PUBLIC_KEY (or the
// development pair) by cmake/CorvaneSigning.cmake.
namespace corvane::signing_key {
extern const uint8_t kModulus[128];
extern const uint8_t kExponent[3];
}  // namespace corvane::signing_key

namespace corvane {
namespace {

static_assert(crypto::kRsaInvalid == KY_E_BAD_SIGNATURE, "one code for a bad signature");

// Guards every RSA check. Created by CryptoStartup, closed by CryptoCleanup;
// both run on the main thread only, while no check is running.
ScopedHandle g_verifyMutex;

const crypto::RsaPublicKeyView kBuiltInKey{signing_key::kModulus, sizeof signing_key::kModulus, signing_key::kExponent,
                                           sizeof signing_key::kExponent};

}  // namespace

uint32_t CryptoStartup() {
  if (g_verifyMutex) return KY_OK;
  // Settle libcrypto's set-up now, and without openssl.cnf: the installer's
  // behaviour must not depend on files on the machine.
  if (!OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr)) return KY_E_NO_MEMORY;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
  if (!mutex) return GetLastError();
  g_verifyMutex.Reset(mutex);
  return KY_OK;
}

void CryptoCleanup() { g_verifyMutex.Reset(); }

uint32_t RsaVerifyDigest(uint32_t modulusLength, const uint8_t* modulus, const uint8_t* exponent,
                         uint32_t exponentLength, const uint8_t* digest, uint32_t digestLength,
                         const uint8_t* signature, uint32_t signatureLength) {
  if (signatureLength != modulusLength) return KY_E_BAD_SIGNATURE;
  HANDLE mutex = g_verifyMutex.Get();
  if (!mutex) return KY_E_WAIT_FAILED;
  DWORD wait = WaitForSingleObject(mutex, INFINITE);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) return KY_E_WAIT_FAILED;
  uint32_t result = crypto::RsaVerifyDigest(modulusLength, modulus, exponent, exponentLength, digest, digestLength,
                                            signature, signatureLength);
  if (!ReleaseMutex(mutex)) return KY_E_WAIT_FAILED;
  return result;
}

int VerifySignedContainer(const char* fileName, const void* contents, uint32_t length, void* out, uint32_t* ioLength) {
  return crypto::VerifySignedContainer(fileName, contents, length, out, ioLength, kBuiltInKey, &RsaVerifyDigest);
}

namespace {

// Reads an open container file whole and checks it under `name`.
int ReadOpenContainer(HANDLE file, const char* name, void* out, uint32_t* ioLength) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) return 0;
  if (size.QuadPart < LONGLONG(crypto::kContainerHeaderSize)) return 0;
  // No container can be longer than a 32-bit payload length plus 384 bytes,
  // and this one must fit in memory at once.
  if (size.QuadPart > LONGLONG(0xFFFFFFFFu)) return 0;

  std::vector<uint8_t> contents;
  try {
    contents.resize(size_t(size.QuadPart));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  size_t done = 0;
  while (done < contents.size()) {
    DWORD chunk = DWORD(contents.size() - done > (1u << 24) ? (1u << 24) : contents.size() - done);
    DWORD read = 0;
    if (!ReadFile(file, contents.data() + done, chunk, &read, nullptr) || read == 0) return 0;
    done += read;
  }
  return VerifySignedContainer(name, contents.data(), uint32_t(contents.size()), out, ioLength);
}

}  // namespace

int ReadSignedContainer(const char* path, void* out, uint32_t* ioLength) {
  if (!path || !ioLength) return 0;
  ScopedFileHandle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return 0;
  return ReadOpenContainer(file.Get(), path, out, ioLength);
}

int ReadSignedContainerW(const wchar_t* path, void* out, uint32_t* ioLength) {
  if (!path || !ioLength) return 0;
  ScopedFileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return 0;
  // Only the file name is checked; its ANSI form is what the table was signed for.
  const wchar_t* slash = wcsrchr(path, L'\\');
  const wchar_t* fileName = slash ? slash + 1 : path;
  char name[MAX_PATH * 2] = {};
  if (*fileName && !WideCharToMultiByte(CP_ACP, 0, fileName, -1, name, sizeof name, nullptr, nullptr)) return 0;
  return ReadOpenContainer(file.Get(), name, out, ioLength);
}

}  // namespace corvane
