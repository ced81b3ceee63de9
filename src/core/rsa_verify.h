// RSA signature check for a digest: the public-key operation and the check of
// the PKCS #1 v1.5 block of type 1 it yields. Portable; the caller supplies
// any locking (the installer serialises every check behind one mutex).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::crypto {

inline constexpr uint32_t kRsaValid = 0;
inline constexpr uint32_t kRsaInvalid = 0xE0600006;  // the support library's "signature verification failed"

// The block is  00 01 FF..FF (at least 8) 00 ... DIGEST : after the run of
// 0xFF bytes comes one 0x00 byte, and the block ends with the digest, which
// must lie wholly after that separator. The bytes in between (normally the
// DigestInfo naming the hash) are not examined, so the same check serves for
// digests without one. An empty digest never matches.
bool CheckPkcs1Type1Block(const uint8_t* block, size_t blockLength, const uint8_t* digest, size_t digestLength);

// Computes signature^exponent mod modulus (all big-endian byte strings; the
// exponent 1 to 4 bytes) into a block of exactly modulusLength bytes and
// checks it with CheckPkcs1Type1Block. The signature must be as long as the
// modulus and, as an integer, smaller than it. 0 when valid, else kRsaInvalid.
uint32_t RsaVerifyDigest(uint32_t modulusLength, const uint8_t* modulus, const uint8_t* exponent,
                         uint32_t exponentLength, const uint8_t* digest, uint32_t digestLength,
                         const uint8_t* signature, uint32_t signatureLength);

}  // namespace corvane::crypto
