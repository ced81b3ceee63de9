#include "core/signed_container.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/digest.h"
#include "core/rc4.h"

namespace corvane::crypto {
namespace {

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Owns a hash context for the length of a scope.
class ScopedHash {
 public:
  explicit ScopedHash(uint32_t algorithm) { ok_ = HashInit(&h_, nullptr, algorithm) == kHashOk; }
  ~ScopedHash() {
    if (h_) HashFree(h_);
  }
  ScopedHash(const ScopedHash&) = delete;
  ScopedHash& operator=(const ScopedHash&) = delete;
  bool ok() const { return ok_; }
  HashContext* get() const { return h_; }

 private:
  HashContext* h_ = nullptr;
  bool ok_ = false;
};

}  // namespace

const char* DescribeContainerStatus(ContainerStatus status) {
  switch (status) {
    case ContainerStatus::kOk: return "valid";
    case ContainerStatus::kBadArgument: return "nothing to check";
    case ContainerStatus::kTooShort: return "shorter than the 256-byte header";
    case ContainerStatus::kHeaderWord11: return "header word 11 is not 0";
    case ContainerStatus::kLengthMismatch: return "file length does not match the payload length in the header";
    case ContainerStatus::kHeaderWord1: return "header word 1 is not 0";
    case ContainerStatus::kKeyLength: return "scrambling key length is not between 1 and 32";
    case ContainerStatus::kPlainLength: return "content length exceeds the payload length";
    case ContainerStatus::kNoMemory: return "out of memory";
    case ContainerStatus::kBadSignature: return "signature does not match (wrong key, wrong name or changed content)";
    case ContainerStatus::kBufferTooSmall: return "buffer too small for the content";
  }
  return "unknown";
}

const char* ContainerNamePart(const char* name) {
  if (!name) return nullptr;
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

bool ContainerDigest(const char* fileName, const uint8_t* header, const uint8_t* content, size_t contentLength,
                     uint8_t digest[20]) {
  ScopedHash h(kHashSha1);
  if (!h.ok()) return false;
  if (fileName && *fileName) {
    const char* part = ContainerNamePart(fileName);
    if (*part && HashUpdate(h.get(), part, std::strlen(part)) != kHashOk) return false;
  }
  if (HashUpdate(h.get(), header, kContainerHeaderSize) != kHashOk) return false;
  if (contentLength && HashUpdate(h.get(), content, contentLength) != kHashOk) return false;
  uint32_t size = 0;
  if (HashGetInfo(h.get(), nullptr, nullptr, &size) != kHashOk || size != 20) return false;
  return HashFinal(h.get(), digest) == kHashOk;
}

ContainerStatus CheckSignedContainer(const char* fileName, const void* contents, size_t length, void* out,
                                     uint32_t* ioLength, const RsaPublicKeyView& key, RsaVerifyFunction verify) {
  if (!contents || !ioLength || !verify) return ContainerStatus::kBadArgument;
  if (length < kContainerHeaderSize) return ContainerStatus::kTooShort;
  const uint8_t* in = static_cast<const uint8_t*>(contents);
  const uint32_t keyLength = ReadLe32(in + kContainerKeyLengthOffset);
  const uint32_t plainLength = ReadLe32(in + kContainerPlainLengthOffset);
  const uint32_t payloadLength = ReadLe32(in + kContainerPayloadLengthOffset);

  if (ReadLe32(in + kContainerWord11Offset) != 0) return ContainerStatus::kHeaderWord11;
  // In 64 bits: a payload length near 4 GiB must not wrap around.
  if (uint64_t(length) != uint64_t(payloadLength) + kContainerOverhead) return ContainerStatus::kLengthMismatch;
  if (ReadLe32(in + kContainerWord1Offset) != 0) return ContainerStatus::kHeaderWord1;
  if (keyLength < 1 || keyLength > kContainerKeyAreaSize) return ContainerStatus::kKeyLength;
  if (plainLength > payloadLength) return ContainerStatus::kPlainLength;

  std::vector<uint8_t> copy;
  try {
    copy.assign(in, in + length);
  } catch (const std::bad_alloc&) {
    return ContainerStatus::kNoMemory;
  }
  uint8_t* payload = copy.data() + kContainerHeaderSize;
  Rc4State rc4;
  Rc4SetKey(&rc4, copy.data() + kContainerKeyOffset, keyLength);
  Rc4Crypt(&rc4, payload, payloadLength);

  uint8_t digest[20];
  if (!ContainerDigest(fileName, copy.data(), payload, plainLength, digest)) return ContainerStatus::kNoMemory;
  const uint8_t* signature = payload + payloadLength;
  if (verify(key.modulusLength, key.modulus, key.exponent, key.exponentLength, digest, sizeof digest, signature,
             uint32_t(kContainerSignatureSize)) != kRsaValid)
    return ContainerStatus::kBadSignature;

  if (out) {
    if (*ioLength < plainLength) {
      *ioLength = plainLength;
      return ContainerStatus::kBufferTooSmall;
    }
    if (plainLength) std::memcpy(out, payload, plainLength);
  }
  *ioLength = plainLength;
  return ContainerStatus::kOk;
}

int VerifySignedContainer(const char* fileName, const void* contents, size_t length, void* out, uint32_t* ioLength,
                          const RsaPublicKeyView& key, RsaVerifyFunction verify) {
  return CheckSignedContainer(fileName, contents, length, out, ioLength, key, verify) == ContainerStatus::kOk ? 1 : 0;
}

bool BuildSignedContainer(const std::string& fileName, const std::string& content, const std::vector<uint8_t>& rc4Key,
                          const DigestSigner& sign, const ContainerBuildOptions& options, std::vector<uint8_t>& out,
                          std::string& error) {
  if (rc4Key.empty() || rc4Key.size() > kContainerKeyAreaSize) {
    error = "the scrambling key must have 1 to 32 bytes";
    return false;
  }
  if (options.freeArea.size() > kContainerFreeAreaSize) {
    error = "the free header area holds at most 200 bytes";
    return false;
  }
  const uint64_t payloadLength = uint64_t(content.size()) + options.padding;
  if (payloadLength > std::numeric_limits<uint32_t>::max() - kContainerOverhead) {
    error = "the content is too large for a container";
    return false;
  }
  if (!sign) {
    error = "no signing key";
    return false;
  }

  std::vector<uint8_t> file(kContainerOverhead + size_t(payloadLength), 0);
  uint8_t* header = file.data();
  WriteLe32(header, options.headerWord0);
  std::memcpy(header + kContainerKeyOffset, rc4Key.data(), rc4Key.size());
  WriteLe32(header + kContainerKeyLengthOffset, uint32_t(rc4Key.size()));
  WriteLe32(header + kContainerPlainLengthOffset, uint32_t(content.size()));
  WriteLe32(header + kContainerPayloadLengthOffset, uint32_t(payloadLength));
  std::memcpy(header + kContainerFreeAreaOffset, options.freeArea.data(), options.freeArea.size());

  uint8_t* payload = header + kContainerHeaderSize;
  std::memcpy(payload, content.data(), content.size());  // padding stays zero

  uint8_t digest[20];
  if (!ContainerDigest(fileName.c_str(), header, payload, content.size(), digest)) {
    error = "cannot compute the digest";
    return false;
  }
  std::vector<uint8_t> signature;
  if (!sign(digest, sizeof digest, signature)) {
    error = "signing failed";
    return false;
  }
  if (signature.size() != kContainerSignatureSize) {
    error = "the signature is not 128 bytes long (a 1024-bit key is required)";
    return false;
  }
  Rc4State rc4;
  Rc4SetKey(&rc4, rc4Key.data(), rc4Key.size());
  Rc4Crypt(&rc4, payload, size_t(payloadLength));
  std::memcpy(payload + payloadLength, signature.data(), signature.size());
  out.swap(file);
  return true;
}

}  // namespace corvane::crypto
