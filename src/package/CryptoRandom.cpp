#include "package/CryptoRandom.h"

#include <windows.h>
#include <openssl/rand.h>

namespace corvane {

uint32_t CryptoRandom() {
  // OpenSSL's generator would serve as well, but seeding it costs a
  // noticeable part of start-up.
  uint32_t random = 0;
  using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
  HMODULE advapi = ::GetModuleHandleW(L"advapi32");
  auto genRandom =
      advapi ? reinterpret_cast<RtlGenRandomFn>(reinterpret_cast<void*>(::GetProcAddress(advapi, "SystemFunction036")))
             : nullptr;
  if (!genRandom || !genRandom(&random, sizeof random)) {
    unsigned char seed[16] = {};
    RAND_bytes(seed, sizeof seed);
    RAND_seed(seed, sizeof seed);
    RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
  }
  return random;
}

}  // namespace corvane
