#include "core/sm3.h"

#include <cstring>

namespace corvane::crypto {
namespace {

constexpr uint32_t kInitial[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                                  0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

inline uint32_t Rotl(uint32_t x, unsigned n) {
  n &= 31;
  return n ? (x << n) | (x >> (32 - n)) : x;
}
inline uint32_t P0(uint32_t x) { return x ^ Rotl(x, 9) ^ Rotl(x, 17); }
inline uint32_t P1(uint32_t x) { return x ^ Rotl(x, 15) ^ Rotl(x, 23); }
inline uint32_t LoadBe(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void StoreBe(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void Compress(uint32_t v[8], const uint8_t* block) {
  uint32_t w[68];
  uint32_t w1[64];
  for (int j = 0; j < 16; ++j) w[j] = LoadBe(block + 4 * j);
  for (int j = 16; j < 68; ++j)
    w[j] = P1(w[j - 16] ^ w[j - 9] ^ Rotl(w[j - 3], 15)) ^ Rotl(w[j - 13], 7) ^ w[j - 6];
  for (int j = 0; j < 64; ++j) w1[j] = w[j] ^ w[j + 4];

  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
  for (int j = 0; j < 64; ++j) {
    uint32_t t = j < 16 ? 0x79CC4519u : 0x7A879D8Au;
    uint32_t ss1 = Rotl(Rotl(a, 12) + e + Rotl(t, unsigned(j)), 7);
    uint32_t ss2 = ss1 ^ Rotl(a, 12);
    uint32_t ff = j < 16 ? (a ^ b ^ c) : ((a & b) | (a & c) | (b & c));
    uint32_t gg = j < 16 ? (e ^ f ^ g) : ((e & f) | (~e & g));
    uint32_t tt1 = ff + d + ss2 + w1[j];
    uint32_t tt2 = gg + h + ss1 + w[j];
    d = c;
    c = Rotl(b, 9);
    b = a;
    a = tt1;
    h = g;
    g = Rotl(f, 19);
    f = e;
    e = P0(tt2);
  }
  v[0] ^= a; v[1] ^= b; v[2] ^= c; v[3] ^= d;
  v[4] ^= e; v[5] ^= f; v[6] ^= g; v[7] ^= h;
}

}  // namespace

void Sm3Init(Sm3State& s, const uint32_t* chaining) {
  std::memcpy(s.v, chaining ? chaining : kInitial, sizeof s.v);
  s.length = 0;
  s.pending = 0;
  std::memset(s.block, 0, sizeof s.block);
}

void Sm3Update(Sm3State& s, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  s.length += length;
  if (s.pending) {
    size_t take = kSm3BlockSize - s.pending;
    if (take > length) take = length;
    std::memcpy(s.block + s.pending, p, take);
    s.pending += uint32_t(take);
    p += take;
    length -= take;
    if (s.pending < kSm3BlockSize) return;
    Compress(s.v, s.block);
    s.pending = 0;
  }
  for (; length >= kSm3BlockSize; p += kSm3BlockSize, length -= kSm3BlockSize) Compress(s.v, p);
  std::memcpy(s.block, p, length);
  s.pending = uint32_t(length);
}

void Sm3Final(Sm3State& s, uint8_t digest[kSm3DigestSize]) {
  uint64_t bits = s.length * 8;
  s.block[s.pending++] = 0x80;
  if (s.pending > kSm3BlockSize - 8) {
    std::memset(s.block + s.pending, 0, kSm3BlockSize - s.pending);
    Compress(s.v, s.block);
    s.pending = 0;
  }
  std::memset(s.block + s.pending, 0, kSm3BlockSize - 8 - s.pending);
  for (int i = 0; i < 8; ++i) s.block[kSm3BlockSize - 1 - i] = uint8_t(bits >> (8 * i));
  Compress(s.v, s.block);
  for (int i = 0; i < 8; ++i) StoreBe(digest + 4 * i, s.v[i]);
  std::memset(&s, 0, sizeof s);
}

}  // namespace corvane::crypto
