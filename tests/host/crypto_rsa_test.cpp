// RsaVerifyDigest: the public-key operation and the PKCS #1 v1.5 type-1
// block check. The test key's private operation turns any block we build
// into a "signature", so each rule is checked with a block that breaks only it.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include "core/rsa_verify.h"
#include "crypto_test_key.h"

using namespace corvane::crypto;
using corvane::testing::Hex;
using corvane::testing::TestKey;

namespace {

const std::vector<uint8_t> kDigest = Hex("a9993e364706816aba3e25717850c26c9cd0d89d");  // SHA-1("abc")
const std::vector<uint8_t> kSha1Info = Hex("3021300906052b0e03021a05000414");

// 00 01 FF*ff 00 info digest, with `ff` chosen to fill 128 bytes unless given.
std::vector<uint8_t> Block(int ff = -1, const std::vector<uint8_t>& info = kSha1Info,
                           const std::vector<uint8_t>& digest = kDigest) {
  size_t fill = ff >= 0 ? size_t(ff) : 128 - 3 - info.size() - digest.size();
  std::vector<uint8_t> b = {0x00, 0x01};
  b.insert(b.end(), fill, 0xFF);
  b.push_back(0x00);
  b.insert(b.end(), info.begin(), info.end());
  b.insert(b.end(), digest.begin(), digest.end());
  return b;
}

uint32_t Verify(const std::vector<uint8_t>& signature, const std::vector<uint8_t>& digest = kDigest) {
  const auto& pub = TestKey::Get().pub();
  return RsaVerifyDigest(uint32_t(pub.modulus.size()), pub.modulus.data(), pub.exponent.data(),
                         uint32_t(pub.exponent.size()), digest.data(), uint32_t(digest.size()), signature.data(),
                         uint32_t(signature.size()));
}

}  // namespace

TEST(RsaVerify, AcceptsOpenSslSignatureAndRejectsOtherDigests) {
  std::vector<uint8_t> sig;
  ASSERT_TRUE(corvane::sign::SignSha1Digest(TestKey::Get().pkey(), kDigest.data(), kDigest.size(), sig));
  EXPECT_EQ(Verify(sig), 0u);
  auto other = kDigest;
  other[19] ^= 1;
  EXPECT_EQ(Verify(sig, other), 0xE0600006u);
  auto flipped = sig;
  flipped[64] ^= 0x10;
  EXPECT_EQ(Verify(flipped), 0xE0600006u);
}

TEST(RsaVerify, BlockRules) {
  const TestKey& key = TestKey::Get();
  struct Case {
    const char* what;
    std::vector<uint8_t> block;
    uint32_t expected;
  };
  std::vector<Case> cases;
  cases.push_back({"well-formed", Block(), 0});
  // Without DigestInfo the bytes in between are free: 8 0xFF bytes suffice.
  cases.push_back({"eight 0xFF, free bytes before the digest", Block(8, std::vector<uint8_t>(97, 0x5A)), 0});
  cases.push_back({"seven 0xFF although the digest is right", Block(7, std::vector<uint8_t>(98, 0x5A)), 0xE0600006});
  auto b = Block();
  b[1] = 0x02;
  cases.push_back({"type byte 2", b, 0xE0600006});
  b = Block();
  b[0] = 0x01;  // still below the modulus, whose top byte is at least 0x80
  cases.push_back({"leading byte not zero", b, 0xE0600006});
  b = Block();
  b[2 + 50] = 0x00;  // the run ends after 50 bytes; what follows up to the digest is not examined
  cases.push_back({"early separator after a long enough run", b, 0});
  b = Block(8, std::vector<uint8_t>(97, 0x5A));
  b[10] = 0x33;  // no 0x00 after the run of 0xFF
  cases.push_back({"missing separator", b, 0xE0600006});
  // The run of 0xFF reaches into the digest: no separator at all.
  std::vector<uint8_t> allff = {0x00, 0x01};
  allff.insert(allff.end(), 126, 0xFF);
  cases.push_back({"0xFF to the end", allff, 0xE0600006});
  cases.push_back({"other digest", Block(-1, kSha1Info, Hex("0000000000000000000000000000000000000000")), 0xE0600006});
  for (const Case& c : cases) {
    ASSERT_EQ(c.block.size(), 128u) << c.what;
    EXPECT_EQ(Verify(key.RawSign(c.block)), c.expected) << c.what;
  }
}

TEST(RsaVerify, CheckBlockEdges) {
  // The digest must lie after the separator, and an empty digest matches nothing.
  std::vector<uint8_t> block = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xAB, 0xCD};
  const uint8_t abcd[2] = {0xAB, 0xCD};
  const uint8_t zabcd[3] = {0x00, 0xAB, 0xCD};
  EXPECT_TRUE(CheckPkcs1Type1Block(block.data(), block.size(), abcd, 2));
  EXPECT_FALSE(CheckPkcs1Type1Block(block.data(), block.size(), zabcd, 3));
  EXPECT_FALSE(CheckPkcs1Type1Block(block.data(), block.size(), abcd, 0));
  EXPECT_FALSE(CheckPkcs1Type1Block(block.data(), 1, abcd, 1));
}

TEST(RsaVerify, LengthsAndRange) {
  const auto& pub = TestKey::Get().pub();
  std::vector<uint8_t> sig;
  ASSERT_TRUE(corvane::sign::SignSha1Digest(TestKey::Get().pkey(), kDigest.data(), kDigest.size(), sig));
  auto verify = [&](const std::vector<uint8_t>& s, uint32_t modLen, uint32_t expLen) {
    return RsaVerifyDigest(modLen, pub.modulus.data(), pub.exponent.data(), expLen, kDigest.data(), 20, s.data(),
                           uint32_t(s.size()));
  };
  EXPECT_EQ(verify(sig, 128, 3), 0u);
  // A signature one byte shorter or longer than the modulus.
  EXPECT_EQ(verify(std::vector<uint8_t>(sig.begin() + 1, sig.end()), 128, 3), 0xE0600006u);
  auto longer = sig;
  longer.insert(longer.begin(), 0x00);
  EXPECT_EQ(verify(longer, 128, 3), 0xE0600006u);
  // Exponent lengths 0 and 5 are refused; the same exponent in 4 bytes is fine.
  EXPECT_EQ(verify(sig, 128, 0), 0xE0600006u);
  EXPECT_EQ(RsaVerifyDigest(128, pub.modulus.data(), Hex("0000010001").data(), 5, kDigest.data(), 20, sig.data(), 128),
            0xE0600006u);
  EXPECT_EQ(RsaVerifyDigest(128, pub.modulus.data(), Hex("00010001").data(), 4, kDigest.data(), 20, sig.data(), 128),
            0u);
  // signature + modulus computes the same value but is not a valid representative.
  BIGNUM* s = BN_bin2bn(sig.data(), 128, nullptr);
  BIGNUM* n = BN_bin2bn(pub.modulus.data(), 128, nullptr);
  BN_add(s, s, n);
  std::vector<uint8_t> big(129);
  BN_bn2binpad(s, big.data(), 129);
  BN_free(s);
  BN_free(n);
  if (big[0] == 0) {
    EXPECT_EQ(verify(std::vector<uint8_t>(big.begin() + 1, big.end()), 128, 3), 0xE0600006u);
  }
  EXPECT_EQ(RsaVerifyDigest(128, nullptr, pub.exponent.data(), 3, kDigest.data(), 20, sig.data(), 128), 0xE0600006u);
}
