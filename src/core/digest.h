// The hash dispatcher: one context type for the digests the installer and its
// tools use, chosen by an algorithm identifier.
//
//   HashContext* h = nullptr;
//   if (HashInit(&h, nullptr, kHashSha1) == 0) {
//     HashUpdate(h, data, n);
//     HashFinal(h, digest);          // digest size bytes (HashGetInfo)
//     HashFree(h);
//   }
//
// Results: 0 success, -1 a null context/argument (or no memory in HashInit),
// -2 an identifier the call does not handle. Portable (no <windows.h>).
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::crypto {

inline constexpr uint32_t kHashMd5 = 0x80000001;
inline constexpr uint32_t kHashSha1 = 0x80000002;
inline constexpr uint32_t kHashSha256 = 0x80000003;
inline constexpr uint32_t kHashSha384 = 0x80000004;
inline constexpr uint32_t kHashSha512 = 0x80000005;
inline constexpr uint32_t kHashSm3 = 0x80000006;
// Size classes only: they describe a digest made elsewhere and do no hashing.
inline constexpr uint32_t kHashMd5Sha1 = 0x80000007;    // 36 bytes (MD5 then SHA-1)
inline constexpr uint32_t kHashSupplied = 0x800000FF;   // n bytes, n = first state word

inline constexpr int32_t kHashOk = 0;
inline constexpr int32_t kHashNullArgument = -1;  // also: out of memory in HashInit
inline constexpr int32_t kHashUnsupported = -2;

inline constexpr size_t kHashMaxDigestSize = 64;

// Zero-filled at creation; holds the identifier and the running state.
struct HashContext;

// Creates a context. `initialValue`, when not null, replaces the algorithm's
// standard initial chaining value: as many words as the state has (state size
// bytes), little-endian words for MD5 and big-endian ones for the others
// (32-bit words, 64-bit for SHA-384/512). The count of hashed bytes starts at
// zero either way. For kHashSupplied the initial value is one big-endian
// 32-bit word, the digest size n (0 without an initial value); kHashMd5Sha1
// takes no initial value. On -2 no context is created.
int32_t HashInit(HashContext** context, const void* initialValue, uint32_t algorithm);
// Adds bytes. -1 for a null context or data, -2 for the size classes.
int32_t HashUpdate(HashContext* context, const void* data, size_t length);
// Writes the digest (digest size bytes). Afterwards the context only answers
// HashGetInfo and HashFree.
int32_t HashFinal(HashContext* context, void* digest);
// Block, state and digest size in bytes; each output may be null.
int32_t HashGetInfo(const HashContext* context, uint32_t* blockSize, uint32_t* stateSize,
                    uint32_t* digestSize);
int32_t HashFree(HashContext* context);

}  // namespace corvane::crypto
