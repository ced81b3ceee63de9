// The signed configuration container: a scrambled, RSA-signed payload (the
// language string tables travel in it). Integers are unsigned 32-bit
// little-endian; offsets from the start of the file:
//
//     0   4  header word 0       free for the producer (signed, not read)
//     4   4  header word 1       must be 0
//     8  32  RC4 key area        the first keyLength bytes are the key
//    40   4  keyLength           1..32
//    44   4  header word 11      must be 0
//    48   4  plainLength         at most payloadLength
//    52   4  payloadLength
//    56 200  rest of the header  free for the producer (signed, not read)
//   256   payloadLength          RC4-scrambled; the first plainLength bytes,
//                                unscrambled, are the content
//   256 + payloadLength, 128     signature, a big-endian integer
//
// The file is exactly payloadLength + 384 bytes. The signature is PKCS #1 v1.5
// over SHA-1 of: the file's name after its last backslash (bytes in the
// system ANSI code page, no terminator), the 256 header bytes, the content.
// A container therefore verifies only under the name it was signed for.
//
// Portable (no <windows.h>): the installer, corvane-sign and the fuzzers share
// this code. The installer's reader (support/SignedContainer.h) adds the file
// access, the built-in public key and the verification lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/rsa_verify.h"

namespace corvane::crypto {

inline constexpr size_t kContainerHeaderSize = 256;
inline constexpr size_t kContainerSignatureSize = 128;
inline constexpr size_t kContainerOverhead = kContainerHeaderSize + kContainerSignatureSize;
inline constexpr size_t kContainerWord1Offset = 4;
inline constexpr size_t kContainerKeyOffset = 8;
inline constexpr size_t kContainerKeyAreaSize = 32;
inline constexpr size_t kContainerKeyLengthOffset = 40;
inline constexpr size_t kContainerWord11Offset = 44;
inline constexpr size_t kContainerPlainLengthOffset = 48;
inline constexpr size_t kContainerPayloadLengthOffset = 52;
inline constexpr size_t kContainerFreeAreaOffset = 56;
inline constexpr size_t kContainerFreeAreaSize = 200;
// What corvane-sign writes into header word 0 ("CVT1" as bytes): a marker
// for people looking at a file; the reader does not rely on it.
inline constexpr uint32_t kContainerMagic = 0x31545643;

// The RSA public key a container is checked against (big-endian bytes).
struct RsaPublicKeyView {
  const uint8_t* modulus;
  uint32_t modulusLength;   // 128 for containers
  const uint8_t* exponent;
  uint32_t exponentLength;  // 1..4
};

// Same contract as RsaVerifyDigest; lets the installer run the check under
// its verification lock.
using RsaVerifyFunction = uint32_t (*)(uint32_t, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                                       const uint8_t*, uint32_t);

// Why a container was refused. The installer only sees success or failure;
// the tools print the reason.
enum class ContainerStatus {
  kOk,
  kBadArgument,     // no contents, or no length to report into
  kTooShort,        // fewer than 256 bytes: no header to look at
  kHeaderWord11,    // header word 11 is not 0
  kLengthMismatch,  // file length is not payloadLength + 384
  kHeaderWord1,     // header word 1 is not 0
  kKeyLength,       // keyLength outside 1..32
  kPlainLength,     // plainLength above payloadLength
  kNoMemory,
  kBadSignature,    // the signature does not match name, header and content
  kBufferTooSmall,  // verified, but the caller's buffer is below plainLength
};
const char* DescribeContainerStatus(ContainerStatus status);

// The part of a name after its last backslash (the whole name without one).
const char* ContainerNamePart(const char* name);

// Checks and unscrambles a container held in memory, on a private copy (the
// caller's bytes are not changed). Length protocol: with out == nullptr, a
// valid container sets *ioLength to plainLength; with a buffer of *ioLength
// bytes it receives the content and *ioLength becomes plainLength, unless
// *ioLength is below plainLength: then the call fails with kBufferTooSmall
// and *ioLength holds plainLength. A container that fails a check leaves
// *ioLength and the buffer untouched.
ContainerStatus CheckSignedContainer(const char* fileName, const void* contents, size_t length, void* out,
                                     uint32_t* ioLength, const RsaPublicKeyView& key,
                                     RsaVerifyFunction verify = RsaVerifyDigest);

// The same as 1 (success) or 0 (any failure).
int VerifySignedContainer(const char* fileName, const void* contents, size_t length, void* out, uint32_t* ioLength,
                          const RsaPublicKeyView& key, RsaVerifyFunction verify = RsaVerifyDigest);

// SHA-1 of what a container's signature covers: name part, header, content.
// False only when the hash cannot be computed.
bool ContainerDigest(const char* fileName, const uint8_t* header, const uint8_t* content, size_t contentLength,
                     uint8_t digest[20]);

// --- Producing containers (corvane-sign, tests, seeds) ---

// Turns a SHA-1 digest into a 128-byte PKCS #1 v1.5 signature (with the
// SHA-1 DigestInfo); false when it cannot.
using DigestSigner = std::function<bool(const uint8_t* digest, size_t digestLength, std::vector<uint8_t>& signature)>;

struct ContainerBuildOptions {
  uint32_t headerWord0 = kContainerMagic;
  size_t padding = 0;     // scrambled zero bytes after the content (payloadLength - plainLength)
  std::string freeArea;   // up to 200 bytes placed at offset 56
};

// Builds a container of `content` signed for `fileName` (only the part after
// the last backslash counts), scrambled with `rc4Key` (1..32 bytes).
bool BuildSignedContainer(const std::string& fileName, const std::string& content, const std::vector<uint8_t>& rc4Key,
                          const DigestSigner& sign, const ContainerBuildOptions& options, std::vector<uint8_t>& out,
                          std::string& error);

}  // namespace corvane::crypto
