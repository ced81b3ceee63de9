// SM3, the Chinese national hash standard (GB/T 32905-2016): 256-bit digest,
// 64-byte blocks, Merkle-Damgard with big-endian length padding like SHA-256.
//
// Written here rather than taken from OpenSSL because the hash dispatcher must
// be able to start from a caller-supplied chaining value, which OpenSSL 3.0
// does not offer for SM3.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::crypto {

inline constexpr size_t kSm3BlockSize = 64;
inline constexpr size_t kSm3DigestSize = 32;

struct Sm3State {
  uint32_t v[8];          // chaining value
  uint64_t length;        // bytes processed so far
  uint8_t block[64];      // pending bytes of an unfinished block
  uint32_t pending;       // how many of them
};

// Standard initial value, or the eight 32-bit words of `chaining` (host order).
void Sm3Init(Sm3State& s, const uint32_t* chaining = nullptr);
void Sm3Update(Sm3State& s, const void* data, size_t length);
void Sm3Final(Sm3State& s, uint8_t digest[kSm3DigestSize]);

}  // namespace corvane::crypto
