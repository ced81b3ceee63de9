#include "core/rsa_verify.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <vector>

namespace corvane::crypto {
namespace {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

constexpr size_t kMinPaddingRun = 8;
constexpr uint32_t kMaxModulusLength = 2048;  // 16384 bits: far above any key we use

}  // namespace

bool CheckPkcs1Type1Block(const uint8_t* block, size_t blockLength, const uint8_t* digest, size_t digestLength) {
  if (!block || !digest || digestLength == 0 || blockLength < 2) return false;
  if (block[0] != 0x00 || block[1] != 0x01) return false;
  size_t at = 2;
  while (at < blockLength && block[at] == 0xFF) ++at;
  if (at - 2 < kMinPaddingRun || at >= blockLength) return false;  // too short, or runs to the end
  if (block[at] != 0x00) return false;                              // separator
  size_t after = blockLength - at - 1;
  if (digestLength > after) return false;
  return std::memcmp(block + blockLength - digestLength, digest, digestLength) == 0;
}

uint32_t RsaVerifyDigest(uint32_t modulusLength, const uint8_t* modulus, const uint8_t* exponent,
                         uint32_t exponentLength, const uint8_t* digest, uint32_t digestLength,
                         const uint8_t* signature, uint32_t signatureLength) {
  if (!modulus || !exponent || !digest || !signature) return kRsaInvalid;
  if (exponentLength == 0 || exponentLength > 4) return kRsaInvalid;
  if (modulusLength == 0 || modulusLength > kMaxModulusLength) return kRsaInvalid;
  uint32_t e = 0;
  for (uint32_t k = 0; k < exponentLength; ++k) e = (e << 8) | exponent[k];
  if (signatureLength != modulusLength) return kRsaInvalid;

  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn n(BN_bin2bn(modulus, int(modulusLength), nullptr));
  Bn s(BN_bin2bn(signature, int(signatureLength), nullptr));
  Bn exp(BN_new());
  Bn m(BN_new());
  if (!ctx || !n || !s || !exp || !m || !BN_set_word(exp.get(), e)) return kRsaInvalid;
  // A signature at or above the modulus is not a representative of one.
  if (BN_is_zero(n.get()) || BN_cmp(s.get(), n.get()) >= 0) return kRsaInvalid;
  if (!BN_mod_exp(m.get(), s.get(), exp.get(), n.get(), ctx.get())) return kRsaInvalid;

  std::vector<uint8_t> block(modulusLength);
  if (BN_bn2binpad(m.get(), block.data(), int(modulusLength)) != int(modulusLength)) return kRsaInvalid;
  return CheckPkcs1Type1Block(block.data(), block.size(), digest, digestLength) ? kRsaValid : kRsaInvalid;
}

}  // namespace corvane::crypto
