#include "util/CryptoRandom.h"

#include <windows.h>
#include <wincrypt.h>

#include "util/SystemLibrary.h"

namespace corvane {

uint32_t CryptoRandom() {
  uint32_t random = 0;
  // RtlGenRandom, exported by advapi32 under this name.
  using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
  if (auto genRandom = SystemFunction<RtlGenRandomFn>(L"advapi32.dll", "SystemFunction036"))
    if (genRandom(&random, sizeof random)) return random;
  // The CryptoAPI's provider draws from the same source.
  HCRYPTPROV provider = 0;
  if (::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
    ::CryptGenRandom(provider, sizeof random, reinterpret_cast<BYTE*>(&random));
    ::CryptReleaseContext(provider, 0);
  }
  return random;
}

}  // namespace corvane
