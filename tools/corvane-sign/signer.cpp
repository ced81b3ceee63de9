#include "signer.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/signed_container.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace corvane::sign {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

std::string Shown(const fs::path& p) { return p.u8string(); }

std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return "";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return std::string(" (") + text + ")";
}

// Refuses to ask for a pass phrase: keys for the build are not encrypted.
int NoPassphrase(char*, int, int, void*) { return -1; }

bool CheckKeyShape(EVP_PKEY* key, const fs::path& source, std::string& error) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    error = Shown(source) + ": not an RSA key";
    return false;
  }
  int bits = EVP_PKEY_get_bits(key);
  if (bits != kKeyBits) {
    error = Shown(source) + ": the key has " + std::to_string(bits) + " bits; containers need a 1024-bit RSA key";
    return false;
  }
  BIGNUM* e = nullptr;
  if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
    error = Shown(source) + ": cannot read the public exponent" + OpenSslError();
    return false;
  }
  Bn exponent(e);
  if (!BN_is_word(exponent.get(), kPublicExponent)) {
    error = Shown(source) + ": the public exponent must be 65537";
    return false;
  }
  return true;
}

std::string PemOf(EVP_PKEY* key, bool privatePart) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio) return "";
  int ok = privatePart ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                       : PEM_write_bio_PUBKEY(bio.get(), key);
  if (!ok) return "";
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return n > 0 ? std::string(data, size_t(n)) : std::string();
}

Pkey ReadPem(const fs::path& pem, bool privatePart, std::string& error) {
  std::string text;
  if (!ReadWholeFile(pem, text, error)) return nullptr;
  Bio bio(BIO_new_mem_buf(text.data(), int(text.size())));
  if (!bio) {
    error = "out of memory";
    return nullptr;
  }
  EVP_PKEY* key = privatePart ? PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr)
                              : PEM_read_bio_PUBKEY(bio.get(), nullptr, NoPassphrase, nullptr);
  if (!key) {
    error = Shown(pem) + (privatePart ? ": not an unencrypted PEM private key" : ": not a PEM public key") +
            OpenSslError();
    return nullptr;
  }
  return Pkey(key);
}

std::string ErrnoText(int e) { return std::strerror(e); }

}  // namespace

bool ReadWholeFile(const fs::path& path, std::string& bytes, std::string& error) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    error = Shown(path) + ": no such file";
    return false;
  }
#ifdef _WIN32
  std::FILE* f = _wfopen(path.c_str(), L"rb");
#else
  std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
  if (!f) {
    error = Shown(path) + ": cannot be read (" + ErrnoText(errno) + ")";
    return false;
  }
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = Shown(path) + ": read error";
  return ok;
}

bool WriteFileAtomically(const fs::path& path, const std::string& bytes, bool privateFile, std::string& error) {
  fs::path temp = path;
  temp += ".partial";
  std::error_code ec;
  fs::remove(temp, ec);
#ifdef _WIN32
  (void)privateFile;
  std::FILE* f = _wfopen(temp.c_str(), L"wb");
  if (!f) {
    error = Shown(path) + ": cannot be written (" + ErrnoText(errno) + ")";
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = Shown(path) + ": cannot be written (error " + std::to_string(GetLastError()) + ")";
    fs::remove(temp, ec);
    return false;
  }
#else
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privateFile ? 0600 : 0666);
  if (fd < 0) {
    error = Shown(path) + ": cannot be written (" + ErrnoText(errno) + ")";
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false; else done += size_t(n);
  }
  ok = ok && ::fsync(fd) == 0;
  int saved = errno;
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (!ok) error = Shown(path) + ": cannot be written (" + ErrnoText(saved) + ")";
#endif
  if (!ok) {
    if (error.empty()) error = Shown(path) + ": cannot be written";
    fs::remove(temp, ec);
  }
  return ok;
}

Pkey GenerateKey(std::string& error) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  Bn e(BN_new());
  if (!ctx || !e || !BN_set_word(e.get(), kPublicExponent) || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kKeyBits) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0 || EVP_PKEY_generate(ctx.get(), &key) <= 0) {
    error = "cannot generate an RSA key" + OpenSslError();
    return nullptr;
  }
  return Pkey(key);
}

bool GenerateKeyPair(const fs::path& privatePem, const fs::path& publicPem, std::string& error) {
  std::error_code ec;
  for (const fs::path& p : {privatePem, publicPem}) {
    if (fs::exists(p, ec)) {
      error = Shown(p) + ": exists; a key file is never overwritten";
      return false;
    }
  }
  Pkey key = GenerateKey(error);
  if (!key) return false;
  std::string privateText = PemOf(key.get(), true);
  std::string publicText = PemOf(key.get(), false);
  if (privateText.empty() || publicText.empty()) {
    error = "cannot encode the key" + OpenSslError();
    return false;
  }
  if (!WriteFileAtomically(privatePem, privateText, true, error)) return false;
  if (!WriteFileAtomically(publicPem, publicText, false, error)) {
    fs::remove(privatePem, ec);  // no half pair
    return false;
  }
  return true;
}

Pkey LoadPrivateKey(const fs::path& pem, std::string& error) {
  Pkey key = ReadPem(pem, true, error);
  if (key && !CheckKeyShape(key.get(), pem, error)) return nullptr;
  return key;
}

bool PublicKeyOf(EVP_PKEY* key, PublicKeyBytes& out, std::string& error) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e)) {
    BN_free(n);
    error = "cannot read the public key" + OpenSslError();
    return false;
  }
  Bn modulus(n), exponent(e);
  out.modulus.assign(kKeyBits / 8, 0);
  out.exponent.assign(3, 0);
  if (BN_bn2binpad(modulus.get(), out.modulus.data(), int(out.modulus.size())) < 0 ||
      BN_bn2binpad(exponent.get(), out.exponent.data(), int(out.exponent.size())) < 0) {
    error = "the public key does not fit 128 + 3 bytes";
    return false;
  }
  return true;
}

bool LoadPublicKey(const fs::path& pem, PublicKeyBytes& out, std::string& error) {
  Pkey key = ReadPem(pem, false, error);
  if (!key || !CheckKeyShape(key.get(), pem, error)) return false;
  return PublicKeyOf(key.get(), out, error);
}

bool SignSha1Digest(EVP_PKEY* key, const uint8_t* digest, size_t digestLength, std::vector<uint8_t>& signature) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  size_t length = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, digestLength) <= 0) {
    ERR_clear_error();
    return false;
  }
  signature.assign(length, 0);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest, digestLength) <= 0) {
    ERR_clear_error();
    return false;
  }
  signature.resize(length);
  return true;
}

bool CheckXmlDocument(const std::string& content, std::string& error) {
  if (content.find('\0') != std::string::npos) {
    error = "contains a NUL byte (UTF-16 or binary data); a string table is an 8-bit XML document";
    return false;
  }
  TiXmlDocument doc;
  doc.Parse(content.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
  if (doc.Error()) {
    error = std::string("not a well-formed XML document: ") + doc.ErrorDesc() + " (line " +
            std::to_string(doc.ErrorRow()) + ", column " + std::to_string(doc.ErrorCol()) + ")";
    return false;
  }
  const TiXmlNode* first = doc.FirstChild();
  const TiXmlDeclaration* declaration = first ? first->ToDeclaration() : nullptr;
  if (!declaration) {
    error = "does not begin with an XML declaration (<?xml version=\"1.0\" encoding=\"...\"?>)";
    return false;
  }
  if (!declaration->Encoding() || !*declaration->Encoding()) {
    error = "the XML declaration names no encoding";
    return false;
  }
  if (!doc.RootElement()) {
    error = "not a well-formed XML document: no root element";
    return false;
  }
  return true;
}

bool SignTable(const fs::path& privatePem, const std::string& name, const fs::path& input, const fs::path& output,
               std::string& error) {
  if (name.empty() || *crypto::ContainerNamePart(name.c_str()) == '\0') {
    error = "the file name to sign for is empty";
    return false;
  }
  if (name.find('\0') != std::string::npos) {
    error = "the file name contains a NUL byte";
    return false;
  }
  Pkey key = LoadPrivateKey(privatePem, error);
  if (!key) return false;
  std::string content;
  if (!ReadWholeFile(input, content, error)) return false;
  std::string why;
  if (!CheckXmlDocument(content, why)) {
    error = Shown(input) + ": " + why;
    return false;
  }
  // The scrambling key travels in the container's header, so it hides
  // nothing from a reader; it is taken from the name and the content (not
  // drawn at random) so that the same table always gives the same bytes.
  std::vector<uint8_t> rc4Key(crypto::kContainerKeyAreaSize);
  const std::string keySource = "corvane-sign scrambling key\n" + name + '\0' + content;
  unsigned int keyLength = 0;
  if (EVP_Digest(keySource.data(), keySource.size(), rc4Key.data(), &keyLength, EVP_sha256(), nullptr) != 1 ||
      keyLength != rc4Key.size()) {
    error = "cannot derive the scrambling key" + OpenSslError();
    return false;
  }
  crypto::ContainerBuildOptions options;
  options.padding = (16 - content.size() % 16) % 16;  // payload in whole 16-byte units
  std::vector<uint8_t> container;
  EVP_PKEY* k = key.get();
  auto signer = [k](const uint8_t* digest, size_t n, std::vector<uint8_t>& signature) {
    return SignSha1Digest(k, digest, n, signature);
  };
  if (!crypto::BuildSignedContainer(name, content, rc4Key, signer, options, container, why)) {
    error = Shown(input) + ": " + why;
    return false;
  }
  return WriteFileAtomically(output, std::string(container.begin(), container.end()), false, error);
}

bool VerifyTable(const PublicKeyBytes& key, const std::string& name, const fs::path& container,
                 std::string* content, std::string& error) {
  std::string bytes;
  if (!ReadWholeFile(container, bytes, error)) return false;
  crypto::RsaPublicKeyView view{key.modulus.data(), uint32_t(key.modulus.size()), key.exponent.data(),
                                uint32_t(key.exponent.size())};
  uint32_t length = 0;
  crypto::ContainerStatus status = crypto::CheckSignedContainer(name.c_str(), bytes.data(), bytes.size(), nullptr,
                                                                &length, view);
  std::string plain;
  if (status == crypto::ContainerStatus::kOk) {
    plain.assign(length, '\0');
    status = crypto::CheckSignedContainer(name.c_str(), bytes.data(), bytes.size(), plain.data(), &length, view);
  }
  if (status != crypto::ContainerStatus::kOk) {
    error = Shown(container) + ": not a valid container for " + crypto::ContainerNamePart(name.c_str()) + ": " +
            crypto::DescribeContainerStatus(status);
    return false;
  }
  if (content) content->swap(plain);
  return true;
}

bool WritePublicKeySource(const fs::path& publicPem, const fs::path& output, std::string& error) {
  PublicKeyBytes key;
  if (!LoadPublicKey(publicPem, key, error)) return false;
  auto bytes = [](const std::vector<uint8_t>& v) {
    std::string s;
    char item[8];
    for (size_t i = 0; i < v.size(); ++i) {
      std::snprintf(item, sizeof item, "0x%02X,", v[i]);
      s += (i % 12 == 0) ? "\n    " : " ";
      s += item;
    }
    return s;
  };
  std::string text =
      "// Generated by corvane-sign from the build's signing public key; do not edit.\n"
      "// The installer checks signed string tables against this key.\n"
      "#include <cstdint>\n\n"
      "namespace corvane::signing_key {\n\n"
      "extern const uint8_t kModulus[128];\n"
      "extern const uint8_t kExponent[3];\n\n"
      "const uint8_t kModulus[128] = {" + bytes(key.modulus) + "\n};\n"
      "const uint8_t kExponent[3] = {" + bytes(key.exponent) + "\n};\n\n"
      "}  // namespace corvane::signing_key\n";
  return WriteFileAtomically(output, text, false, error);
}

}  // namespace corvane::sign
