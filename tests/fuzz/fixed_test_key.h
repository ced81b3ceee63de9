// A 1024-bit RSA key that is the same on every run without being stored
// anywhere: its primes are searched from a fixed seed. The fuzz seed writer
// signs with it and the fuzzer checks against it, so the seeds are valid
// containers for the fuzzer. A test key only: anyone can recompute it.
#pragma once

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/signed_container.h"

namespace corvane::testing {

class FixedTestKey {
 public:
  static const FixedTestKey& Get() {
    static const FixedTestKey key;
    return key;
  }
  crypto::RsaPublicKeyView view() const { return {modulus_.data(), 128, exponent_, 3}; }

  // PKCS #1 v1.5 signature of a SHA-1 digest (with the SHA-1 DigestInfo).
  bool SignSha1(const uint8_t* digest, size_t n, std::vector<uint8_t>& signature) const {
    static const uint8_t kInfo[15] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                      0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    if (n != 20) return false;
    uint8_t block[128];
    std::memset(block, 0xFF, sizeof block);
    block[0] = 0x00;
    block[1] = 0x01;
    block[128 - 36] = 0x00;
    std::memcpy(block + 128 - 35, kInfo, sizeof kInfo);
    std::memcpy(block + 128 - 20, digest, 20);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* m = BN_bin2bn(block, 128, nullptr);
    BIGNUM* s = BN_new();
    bool ok = ctx && m && s && BN_mod_exp(s, m, d_, n_, ctx);
    signature.assign(128, 0);
    ok = ok && BN_bn2binpad(s, signature.data(), 128) == 128;
    BN_free(s);
    BN_free(m);
    BN_CTX_free(ctx);
    return ok;
  }
  crypto::DigestSigner Signer() const {
    return [this](const uint8_t* d, size_t n, std::vector<uint8_t>& sig) { return SignSha1(d, n, sig); };
  }

 private:
  FixedTestKey() {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* p = Prime(1, ctx);
    BIGNUM* q = Prime(2, ctx);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    n_ = BN_new();
    BN_mul(n_, p, q, ctx);
    BIGNUM* phi = BN_new();
    BN_sub_word(p, 1);
    BN_sub_word(q, 1);
    BN_mul(phi, p, q, ctx);
    d_ = BN_mod_inverse(nullptr, e, phi, ctx);
    modulus_.assign(128, 0);
    BN_bn2binpad(n_, modulus_.data(), 128);
    BN_free(phi);
    BN_free(e);
    BN_free(q);
    BN_free(p);
    BN_CTX_free(ctx);
  }

  // The first 512-bit prime p (top two bits set, p - 1 prime to 65537) at or
  // after a number made from SHA-256 of the seed.
  static BIGNUM* Prime(uint8_t which, BN_CTX* ctx) {
    uint8_t bytes[64];
    for (uint8_t half = 0; half < 2; ++half) {
      const uint8_t seed[] = {'c', 'o', 'r', 'v', 'a', 'n', 'e', '-', 'f', 'u', 'z', 'z', which, half};
      SHA256(seed, sizeof seed, bytes + 32 * half);
    }
    bytes[0] |= 0xC0;
    bytes[63] |= 1;
    BIGNUM* p = BN_bin2bn(bytes, sizeof bytes, nullptr);
    while (BN_mod_word(p, 65537) == 1 || BN_check_prime(p, ctx, nullptr) != 1) BN_add_word(p, 2);
    return p;
  }

  BIGNUM* n_ = nullptr;
  BIGNUM* d_ = nullptr;
  std::vector<uint8_t> modulus_;
  const uint8_t exponent_[3] = {0x01, 0x00, 0x01};
};

}  // namespace corvane::testing
