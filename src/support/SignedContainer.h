// Signed configuration containers as the installer reads them (the language
// string tables), and the digest services under them.
//
// Layout, signature and the length protocol: core/signed_container.h. Here
// the container is checked against the public key built into the installer
// (set at build time, see cmake/CorvaneSigning.cmake), and every RSA check
// runs under the support library's verification mutex.
//
//   uint32_t n = 0;
//   if (ReadSignedContainer(path, nullptr, &n)) {      // n = content length
//     std::vector<char> text(n + 1);
//     if (ReadSignedContainer(path, text.data(), &n)) text[n] = '\0';
//   }
#pragma once

#include <cstdint>

#include "core/digest.h"
#include "core/rc4.h"

namespace corvane {

// The digest services and RC4 are the portable ones.
using crypto::HashContext;
using crypto::HashFinal;
using crypto::HashFree;
using crypto::HashGetInfo;
using crypto::HashInit;
using crypto::HashUpdate;
using crypto::Rc4Crypt;
using crypto::Rc4SetKey;
using crypto::Rc4State;

// Reads the file at `path` (system ANSI code page) and hands it to
// VerifySignedContainer under that name. 1 on success, 0 on any failure: a
// missing or unreadable file, one below 256 bytes, any broken rule, a bad
// signature, a buffer below the content length (then *ioLength holds it).
int ReadSignedContainer(const char* path, void* out, uint32_t* ioLength);
// The same for a UTF-16 path; the name checked is the ANSI form of the part
// after its last backslash.
int ReadSignedContainerW(const wchar_t* path, void* out, uint32_t* ioLength);

// Checks a container held in memory against the built-in public key for the
// file name `fileName` (the part after its last backslash counts) and
// delivers its content by the length protocol. Works on a private copy.
int VerifySignedContainer(const char* fileName, const void* contents, uint32_t length, void* out,
                          uint32_t* ioLength);

// crypto::RsaVerifyDigest under the verification mutex (waited for without
// time limit). 0 when valid; 0xE0600006 when not; 0xE0600001 when the mutex
// cannot be taken (CryptoStartup not called, or the wait failed).
uint32_t RsaVerifyDigest(uint32_t modulusLength, const uint8_t* modulus, const uint8_t* exponent,
                         uint32_t exponentLength, const uint8_t* digest, uint32_t digestLength,
                         const uint8_t* signature, uint32_t signatureLength);

// Part of the support library's start and stop: creates (and closes) the
// verification mutex and sets up libcrypto without reading any openssl.cnf.
// CryptoStartup returns 0 or a Win32 error code; a second call is harmless.
uint32_t CryptoStartup();
void CryptoCleanup();

}  // namespace corvane
