// The hash dispatcher against the published test vectors, its size table,
// its result codes and caller-supplied initial chaining values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/digest.h"
#include "crypto_test_key.h"

using namespace corvane::crypto;
using corvane::testing::Hex;

namespace {

std::string ToHex(const std::vector<uint8_t>& v) {
  static const char k[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) s += {k[b >> 4], k[b & 15]};
  return s;
}

// Hashes `message` in pieces of `piece` bytes (0: all at once).
std::string Digest(uint32_t algorithm, const std::string& message, const void* iv = nullptr, size_t piece = 0) {
  HashContext* h = nullptr;
  if (HashInit(&h, iv, algorithm) != 0) return "init failed";
  for (size_t at = 0; at < message.size();) {
    size_t n = piece ? std::min(piece, message.size() - at) : message.size();
    EXPECT_EQ(HashUpdate(h, message.data() + at, n), 0);
    at += n;
  }
  uint32_t size = 0;
  EXPECT_EQ(HashGetInfo(h, nullptr, nullptr, &size), 0);
  std::vector<uint8_t> out(size);
  EXPECT_EQ(HashFinal(h, out.data()), 0);
  EXPECT_EQ(HashFree(h), 0);
  return ToHex(out);
}

const std::string kTwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kTwoBlock512 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

struct Vector {
  uint32_t algorithm;
  std::string message;
  std::string digest;
};

const std::vector<Vector> kVectors = {
    // RFC 1321, appendix A.5
    {kHashMd5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {kHashMd5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {kHashMd5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {kHashMd5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {kHashMd5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {kHashMd5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {kHashMd5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    // FIPS 180 examples
    {kHashSha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {kHashSha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kHashSha1, kTwoBlock, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {kHashSha256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {kHashSha256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {kHashSha256, kTwoBlock, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {kHashSha384, "",
     "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
    {kHashSha384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {kHashSha384, kTwoBlock512,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {kHashSha512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
     "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {kHashSha512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {kHashSha512, kTwoBlock512,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
     "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
    // GB/T 32905-2016, examples 1 and 2
    {kHashSm3, "abc", "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {kHashSm3,
     "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd",
     "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
};

}  // namespace

TEST(Digest, PublishedVectorsWholeAndInPieces) {
  for (const Vector& v : kVectors) {
    SCOPED_TRACE(std::to_string(v.algorithm & 0xFF) + " \"" + v.message + "\"");
    EXPECT_EQ(Digest(v.algorithm, v.message), v.digest);
    // Pieces that straddle block boundaries take the buffering paths.
    EXPECT_EQ(Digest(v.algorithm, v.message, nullptr, 7), v.digest);
    EXPECT_EQ(Digest(v.algorithm, v.message, nullptr, 1), v.digest);
  }
}

TEST(Digest, MillionA) {
  const std::string a(1000000, 'a');
  EXPECT_EQ(Digest(kHashSha1, a, nullptr, 1000), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(Digest(kHashSha256, a), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, SizeTableAndSizeClasses) {
  struct Row {
    uint32_t algorithm, block, state, digest;
  };
  for (const Row& r : std::vector<Row>{{kHashMd5, 64, 16, 16},
                                       {kHashSha1, 64, 20, 20},
                                       {kHashSha256, 64, 32, 32},
                                       {kHashSha384, 128, 64, 48},
                                       {kHashSha512, 128, 64, 64},
                                       {kHashSm3, 64, 32, 32},
                                       {kHashMd5Sha1, 64, 36, 36},
                                       {kHashSupplied, 64, 0, 0}}) {
    SCOPED_TRACE(r.algorithm);
    HashContext* h = nullptr;
    ASSERT_EQ(HashInit(&h, nullptr, r.algorithm), 0);
    uint32_t block = 1, state = 1, digest = 1;
    EXPECT_EQ(HashGetInfo(h, &block, &state, &digest), 0);
    EXPECT_EQ(block, r.block);
    EXPECT_EQ(state, r.state);
    EXPECT_EQ(digest, r.digest);
    EXPECT_EQ(HashGetInfo(h, nullptr, nullptr, nullptr), 0);
    HashFree(h);
  }
  // The supplied-digest class takes its size from the first state word.
  const uint8_t n20[4] = {0, 0, 0, 20};
  HashContext* h = nullptr;
  ASSERT_EQ(HashInit(&h, n20, kHashSupplied), 0);
  uint32_t state = 0, digest = 0;
  EXPECT_EQ(HashGetInfo(h, nullptr, &state, &digest), 0);
  EXPECT_EQ(state, 20u);
  EXPECT_EQ(digest, 20u);
  uint8_t out[64];
  EXPECT_EQ(HashUpdate(h, "x", 1), -2);
  EXPECT_EQ(HashFinal(h, out), -2);
  HashFree(h);
  ASSERT_EQ(HashInit(&h, nullptr, kHashMd5Sha1), 0);
  EXPECT_EQ(HashUpdate(h, "x", 1), -2);
  EXPECT_EQ(HashFinal(h, out), -2);
  HashFree(h);
}

TEST(Digest, ResultCodes) {
  HashContext* h = reinterpret_cast<HashContext*>(&h);  // must stay untouched on -2
  EXPECT_EQ(HashInit(&h, nullptr, 0x80000008), -2);
  EXPECT_EQ(HashInit(&h, nullptr, 0), -2);
  const uint8_t iv[36] = {};
  EXPECT_EQ(HashInit(&h, iv, kHashMd5Sha1), -2);  // a size class without state
  EXPECT_EQ(h, reinterpret_cast<HashContext*>(&h));
  EXPECT_EQ(HashInit(nullptr, nullptr, kHashSha1), -1);

  uint8_t out[64];
  uint32_t size;
  EXPECT_EQ(HashUpdate(nullptr, "x", 1), -1);
  EXPECT_EQ(HashFinal(nullptr, out), -1);
  EXPECT_EQ(HashGetInfo(nullptr, &size, &size, &size), -1);
  EXPECT_EQ(HashFree(nullptr), -1);
  ASSERT_EQ(HashInit(&h, nullptr, kHashSha1), 0);
  EXPECT_EQ(HashUpdate(h, nullptr, 1), -1);
  EXPECT_EQ(HashFinal(h, nullptr), -1);
  EXPECT_EQ(HashFree(h), 0);
}

// A caller-supplied chaining value replaces the standard one, words read in
// the algorithm's byte order. Two published facts make independent checks:
// SHA-224 is SHA-256 from another initial value cut to 28 bytes, and SHA-384
// is SHA-512 from another initial value cut to 48 bytes.
TEST(Digest, InitialChainingValue) {
  const auto sha224iv = Hex("c1059ed8367cd5073070dd17f70e5939ffc00b316858151164f98fa7befa4fa4");
  EXPECT_EQ(Digest(kHashSha256, "abc", sha224iv.data()).substr(0, 56),
            "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
  const auto sha384iv = Hex(
      "cbbb9d5dc1059ed8629a292a367cd5079159015a3070dd17152fecd8f70e5939"
      "67332667ffc00b318eb44a8768581511db0c2e0d64f98fa747b5481dbefa4fa4");
  EXPECT_EQ(Digest(kHashSha512, "abc", sha384iv.data()).substr(0, 96),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");

  // The standard values written out give the standard digests: MD5's words
  // are little-endian, the others' big-endian.
  struct Standard {
    uint32_t algorithm;
    std::string iv;
  };
  for (const Standard& s : std::vector<Standard>{
           {kHashMd5, "0123456789abcdeffedcba9876543210"},
           {kHashSha1, "67452301efcdab8998badcfe10325476c3d2e1f0"},
           {kHashSm3, "7380166f4914b2b9172442d7da8a0600a96f30bc163138aae38dee4db0fb0e4e"}}) {
    const auto iv = Hex(s.iv);
    EXPECT_EQ(Digest(s.algorithm, kTwoBlock, iv.data()), Digest(s.algorithm, kTwoBlock)) << s.algorithm;
    auto other = iv;
    other[1] ^= 1;
    EXPECT_NE(Digest(s.algorithm, kTwoBlock, other.data()), Digest(s.algorithm, kTwoBlock)) << s.algorithm;
  }
}
