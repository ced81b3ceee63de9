// RC4 against RFC 6229 key-stream rows and the classic short vectors.
#include <gtest/gtest.h>

#include "core/rc4.h"
#include "crypto_test_key.h"

using namespace corvane::crypto;
using corvane::testing::Hex;

TEST(Rc4, Rfc6229KeyStream) {
  struct Row {
    std::string key;
    size_t offset;
    std::string stream;
  };
  const std::vector<Row> rows = {
      {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {"0102030405", 16, "6982944f18fc82d589c403a47a0d0919"},
      {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae"},
      {"0102030405", 4096, "ff25b58995996707e51fbdf08b34d875"},
      {"0102030405060708090a0b0c0d0e0f10", 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
      {"0102030405060708090a0b0c0d0e0f10", 256, "d39d566bc6bce3010768151549f3873f"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 0, "eaa6bd25880bf93d3f5d1e4ca2611d91"},
      {"0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20", 4096,
       "f3e4c0a2e02d1d01f7f0a74618af2b48"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key + " @" + std::to_string(r.offset));
    auto key = Hex(r.key);
    Rc4State st;
    Rc4SetKey(&st, key.data(), key.size());
    // Encrypting zeros yields the key stream; skip to the offset in uneven steps.
    std::vector<uint8_t> skip(r.offset);
    for (size_t at = 0; at < skip.size(); at += 100) Rc4Crypt(&st, skip.data() + at, std::min<size_t>(100, skip.size() - at));
    std::vector<uint8_t> block(16, 0);
    Rc4Crypt(&st, block.data(), block.size());
    EXPECT_EQ(block, Hex(r.stream));
  }
}

TEST(Rc4, ClassicVectorsAndRoundTrip) {
  struct Row {
    std::string key, plain, cipher;
  };
  for (const Row& r : std::vector<Row>{{"Key", "Plaintext", "bbf316e8d940af0ad3"},
                                       {"Wiki", "pedia", "1021bf0420"},
                                       {"Secret", "Attack at dawn", "45a01f645fc35b383552544b9bf5"}}) {
    Rc4State st;
    Rc4SetKey(&st, reinterpret_cast<const uint8_t*>(r.key.data()), r.key.size());
    std::vector<uint8_t> text(r.plain.begin(), r.plain.end());
    Rc4Crypt(&st, text.data(), text.size());
    EXPECT_EQ(text, Hex(r.cipher)) << r.key;
    Rc4SetKey(&st, reinterpret_cast<const uint8_t*>(r.key.data()), r.key.size());
    Rc4Crypt(&st, text.data(), text.size());
    EXPECT_EQ(std::string(text.begin(), text.end()), r.plain);
  }
}
