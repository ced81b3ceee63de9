// MD5 and the SHA family run on OpenSSL's low-level contexts, whose chaining
// words are plain fields we can seed; SM3 is our own (core/sm3.h).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/digest.h"

#include <openssl/md5.h>
#include <openssl/sha.h>

#include <cstring>
#include <new>

#include "core/sm3.h"

namespace corvane::crypto {

struct HashContext {
  uint32_t algorithm;
  union {
    MD5_CTX md5;
    SHA_CTX sha1;
    SHA256_CTX sha256;
    SHA512_CTX sha512;  // SHA-384 as well
    Sm3State sm3;
    uint32_t words[1];  // the size classes: words[0] is the supplied digest size
  } state;
};

namespace {

struct Sizes {
  uint32_t block, state, digest;
};

bool SizesOf(const HashContext& c, Sizes& out) {
  switch (c.algorithm) {
    case kHashMd5: out = {64, 16, 16}; return true;
    case kHashSha1: out = {64, 20, 20}; return true;
    case kHashSha256: out = {64, 32, 32}; return true;
    case kHashSha384: out = {128, 64, 48}; return true;
    case kHashSha512: out = {128, 64, 64}; return true;
    case kHashSm3: out = {64, 32, 32}; return true;
    case kHashMd5Sha1: out = {64, 36, 36}; return true;
    case kHashSupplied: out = {64, c.state.words[0], c.state.words[0]}; return true;
    default: return false;
  }
}

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

// Sets up the state; false for an identifier (or identifier and initial
// value) that HashInit does not accept.
bool SetUp(HashContext& c, const uint8_t* iv) {
  switch (c.algorithm) {
    case kHashMd5:
      MD5_Init(&c.state.md5);
      if (iv) {
        c.state.md5.A = Le32(iv);
        c.state.md5.B = Le32(iv + 4);
        c.state.md5.C = Le32(iv + 8);
        c.state.md5.D = Le32(iv + 12);
      }
      return true;
    case kHashSha1:
      SHA1_Init(&c.state.sha1);
      if (iv) {
        c.state.sha1.h0 = Be32(iv);
        c.state.sha1.h1 = Be32(iv + 4);
        c.state.sha1.h2 = Be32(iv + 8);
        c.state.sha1.h3 = Be32(iv + 12);
        c.state.sha1.h4 = Be32(iv + 16);
      }
      return true;
    case kHashSha256:
      SHA256_Init(&c.state.sha256);
      if (iv)
        for (int i = 0; i < 8; ++i) c.state.sha256.h[i] = Be32(iv + 4 * i);
      return true;
    case kHashSha384:
    case kHashSha512:
      if (c.algorithm == kHashSha384)
        SHA384_Init(&c.state.sha512);
      else
        SHA512_Init(&c.state.sha512);
      if (iv)
        for (int i = 0; i < 8; ++i) c.state.sha512.h[i] = Be64(iv + 8 * i);
      return true;
    case kHashSm3:
      if (iv) {
        uint32_t words[8];
        for (int i = 0; i < 8; ++i) words[i] = Be32(iv + 4 * i);
        Sm3Init(c.state.sm3, words);
      } else {
        Sm3Init(c.state.sm3);
      }
      return true;
    case kHashMd5Sha1:
      return iv == nullptr;
    case kHashSupplied:
      c.state.words[0] = iv ? Be32(iv) : 0;
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t HashInit(HashContext** context, const void* initialValue, uint32_t algorithm) {
  if (!context) return kHashNullArgument;
  HashContext* c = new (std::nothrow) HashContext;
  if (!c) return kHashNullArgument;
  std::memset(c, 0, sizeof *c);
  c->algorithm = algorithm;
  if (!SetUp(*c, static_cast<const uint8_t*>(initialValue))) {
    delete c;
    return kHashUnsupported;
  }
  *context = c;
  return kHashOk;
}

int32_t HashUpdate(HashContext* c, const void* data, size_t length) {
  if (!c || !data) return kHashNullArgument;
  switch (c->algorithm) {
    case kHashMd5: MD5_Update(&c->state.md5, data, length); return kHashOk;
    case kHashSha1: SHA1_Update(&c->state.sha1, data, length); return kHashOk;
    case kHashSha256: SHA256_Update(&c->state.sha256, data, length); return kHashOk;
    case kHashSha384: SHA384_Update(&c->state.sha512, data, length); return kHashOk;
    case kHashSha512: SHA512_Update(&c->state.sha512, data, length); return kHashOk;
    case kHashSm3: Sm3Update(c->state.sm3, data, length); return kHashOk;
    default: return kHashUnsupported;
  }
}

int32_t HashFinal(HashContext* c, void* digest) {
  if (!c || !digest) return kHashNullArgument;
  unsigned char* out = static_cast<unsigned char*>(digest);
  switch (c->algorithm) {
    case kHashMd5: MD5_Final(out, &c->state.md5); return kHashOk;
    case kHashSha1: SHA1_Final(out, &c->state.sha1); return kHashOk;
    case kHashSha256: SHA256_Final(out, &c->state.sha256); return kHashOk;
    case kHashSha384: SHA384_Final(out, &c->state.sha512); return kHashOk;
    case kHashSha512: SHA512_Final(out, &c->state.sha512); return kHashOk;
    case kHashSm3: Sm3Final(c->state.sm3, out); return kHashOk;
    default: return kHashUnsupported;
  }
}

int32_t HashGetInfo(const HashContext* c, uint32_t* blockSize, uint32_t* stateSize, uint32_t* digestSize) {
  if (!c) return kHashNullArgument;
  Sizes s{};
  if (!SizesOf(*c, s)) return kHashUnsupported;
  if (blockSize) *blockSize = s.block;
  if (stateSize) *stateSize = s.state;
  if (digestSize) *digestSize = s.digest;
  return kHashOk;
}

int32_t HashFree(HashContext* c) {
  if (!c) return kHashNullArgument;
  std::memset(c, 0, sizeof *c);
  delete c;
  return kHashOk;
}

}  // namespace corvane::crypto
