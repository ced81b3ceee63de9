// A 1024-bit RSA key made once per test run (no key is kept in the sources),
// with the raw private operation, so tests can sign any block they like.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/signed_container.h"
#include "signer.h"

namespace corvane::testing {

inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class TestKey {
 public:
  static const TestKey& Get() {
    static const TestKey key;
    return key;
  }
  EVP_PKEY* pkey() const { return key_.get(); }
  const sign::PublicKeyBytes& pub() const { return pub_; }
  crypto::RsaPublicKeyView view() const {
    return {pub_.modulus.data(), uint32_t(pub_.modulus.size()), pub_.exponent.data(), uint32_t(pub_.exponent.size())};
  }
  // block^d mod n as 128 big-endian bytes: a "signature" of any block.
  std::vector<uint8_t> RawSign(const std::vector<uint8_t>& block) const {
    BIGNUM *n = nullptr, *d = nullptr;
    EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_D, &d);
    BIGNUM* m = BN_bin2bn(block.data(), int(block.size()), nullptr);
    BIGNUM* s = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    BN_mod_exp(s, m, d, n, ctx);
    std::vector<uint8_t> out(128);
    BN_bn2binpad(s, out.data(), 128);
    BN_CTX_free(ctx);
    BN_free(s);
    BN_free(m);
    BN_free(d);
    BN_free(n);
    return out;
  }
  crypto::DigestSigner Signer() const {
    EVP_PKEY* k = key_.get();
    return [k](const uint8_t* digest, size_t n, std::vector<uint8_t>& sig) {
      return sign::SignSha1Digest(k, digest, n, sig);
    };
  }

 private:
  TestKey() {
    std::string error;
    key_ = sign::GenerateKey(error);
    if (key_) sign::PublicKeyOf(key_.get(), pub_, error);
  }
  sign::Pkey key_;
  sign::PublicKeyBytes pub_;
};

}  // namespace corvane::testing
