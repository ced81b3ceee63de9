// corvane-sign's work, as a library the tool, the tests and the benchmark
// share: RSA key pairs for signing string tables, signing a table into a
// signed container, and checking/unpacking one exactly as the installer does.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane::sign {

inline constexpr int kKeyBits = 1024;
inline constexpr unsigned long kPublicExponent = 65537;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A public key as the container reader takes it: big-endian bytes.
struct PublicKeyBytes {
  std::vector<uint8_t> modulus;   // 128 bytes
  std::vector<uint8_t> exponent;  // 3 bytes: 01 00 01
};

// Makes a fresh 1024-bit key pair (e = 65537).
Pkey GenerateKey(std::string& error);
// Writes a new pair: the private key as unencrypted PKCS #8 PEM (mode 0600 on
// POSIX), the public key as SubjectPublicKeyInfo PEM. Existing files are not
// overwritten.
bool GenerateKeyPair(const std::filesystem::path& privatePem, const std::filesystem::path& publicPem,
                     std::string& error);
// Load PEM keys; refuse anything but a 1024-bit RSA key with e = 65537.
Pkey LoadPrivateKey(const std::filesystem::path& pem, std::string& error);
bool LoadPublicKey(const std::filesystem::path& pem, PublicKeyBytes& out, std::string& error);
bool PublicKeyOf(EVP_PKEY* key, PublicKeyBytes& out, std::string& error);
// PKCS #1 v1.5 signature (SHA-1 DigestInfo) of a SHA-1 digest.
bool SignSha1Digest(EVP_PKEY* key, const uint8_t* digest, size_t digestLength, std::vector<uint8_t>& signature);

// A string table must be a well-formed XML document that opens with an XML
// declaration naming its encoding, without NUL bytes (the installer reads it
// as a C string).
bool CheckXmlDocument(const std::string& content, std::string& error);

// Signs INPUT for the file name `name` (the part after its last backslash;
// bytes in the installer's ANSI code page) with a fresh random RC4 key.
bool SignTable(const std::filesystem::path& privatePem, const std::string& name, const std::filesystem::path& input,
               const std::filesystem::path& output, std::string& error);
// Checks a container as the installer's reader does; on success `content`
// (if given) receives the unscrambled content.
bool VerifyTable(const PublicKeyBytes& key, const std::string& name, const std::filesystem::path& container,
                 std::string* content, std::string& error);
// Writes a C++ source defining corvane::signing_key::kModulus[128] and
// kExponent[3] from a public key PEM.
bool WritePublicKeySource(const std::filesystem::path& publicPem, const std::filesystem::path& output,
                          std::string& error);

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, std::string& error);
// Writes through a temporary file beside the output and renames it into place,
// so the output is either complete or not there. `privateFile` makes it
// readable by the owner only (POSIX).
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes, bool privateFile,
                         std::string& error);

}  // namespace corvane::sign
