// libFuzzer target: the signed-container reader on arbitrary bytes, checked
// against the fixed test key the seeds are signed with, and the PKCS #1 block
// check on arbitrary blocks.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/rsa_verify.h"
#include "core/signed_container.h"
#include "fixed_test_key.h"

using namespace corvane::crypto;

namespace {
const char kName[] = "C:\\Temp\\InstallConfig_EN.ini";  // seeds are signed for InstallConfig_EN.ini
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  corvane::testing::FixedTestKey::Get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RsaPublicKeyView key = corvane::testing::FixedTestKey::Get().view();
  uint32_t length = 0;
  if (CheckSignedContainer(kName, data, size, nullptr, &length, key) == ContainerStatus::kOk) {
    // A valid container delivers exactly plainLength bytes, and refuses one byte less.
    std::vector<uint8_t> out(length + 1, 0xA5);
    uint32_t n = length;
    if (CheckSignedContainer(kName, data, size, out.data(), &n, key) != ContainerStatus::kOk || n != length ||
        out[length] != 0xA5)
      std::abort();
    if (length > 0) {
      n = length - 1;
      if (CheckSignedContainer(kName, data, size, out.data(), &n, key) != ContainerStatus::kBufferTooSmall ||
          n != length)
        std::abort();
    }
  }
  // The block check on the first 128 bytes, the digest taken from the end.
  if (size >= 128 + 20) CheckPkcs1Type1Block(data, 128, data + size - 20, 20);
  return 0;
}
