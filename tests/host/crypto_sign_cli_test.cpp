// corvane-sign as a release engineer uses it: exit codes, messages, files.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "crypto_test_key.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "corvane-sign-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct CliResult {
  int code;
  std::string output;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

CliResult Sign(const std::vector<std::string>& args) {
  std::string cmd = CORVANE_SIGN_EXE;
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  CliResult r{-1, ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

void Write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kTable =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n"
    "<config><UIStringTable><IDS_PRODUCT_NAME>\xB2\xE2\xCA\xD4</IDS_PRODUCT_NAME></UIStringTable>"
    "<Const><Splash>0x00000001</Splash></Const></config>\n";

// One key pair per test run, made by the tool itself.
class SignCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    CliResult r = Sign({"keygen", (*dir_ / "private.pem").string(), (*dir_ / "public.pem").string()});
    ASSERT_EQ(r.code, 0) << r.output;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Key() { return (*dir_ / "private.pem").string(); }
  static std::string Pub() { return (*dir_ / "public.pem").string(); }
  static TempDir* dir_;
  TempDir tmp_;
};
TempDir* SignCli::dir_ = nullptr;

}  // namespace

TEST_F(SignCli, KeygenWritesAPrivateFileAndNeverOverwrites) {
  struct stat st {};
  ASSERT_EQ(stat(Key().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(Read(Key()).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
  EXPECT_NE(Read(Pub()).find("-----BEGIN PUBLIC KEY-----"), std::string::npos);
  const std::string before = Read(Key());
  CliResult r = Sign({"keygen", Key(), (tmp_ / "other.pem").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("exists; a key file is never overwritten"), std::string::npos) << r.output;
  EXPECT_EQ(Read(Key()), before);
  EXPECT_FALSE(fs::exists(tmp_ / "other.pem"));
}

TEST_F(SignCli, SignVerifyUnpack) {
  Write(tmp_ / "en.xml", kTable);
  const std::string out = (tmp_ / "InstallConfig_EN.ini").string();
  CliResult r = Sign({"sign", "--key", Key(), "--name", "InstallConfig_EN.ini", (tmp_ / "en.xml").string(), out});
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, "");

  const std::string bytes = Read(out);
  ASSERT_GE(bytes.size(), 384u);
  EXPECT_EQ(bytes.substr(0, 4), "CVT1");
  EXPECT_EQ((bytes.size() - 384) % 16, 0u) << "payload padded to whole 16-byte units";
  EXPECT_EQ(bytes.find("UIStringTable"), std::string::npos);

  r = Sign({"verify", "--pubkey", Pub(), "--name", "InstallConfig_EN.ini", out});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output, out + ": valid for InstallConfig_EN.ini, " + std::to_string(kTable.size()) +
                          " bytes of content\n");
  // The installer passes a full path; the part after the last backslash counts.
  r = Sign({"verify", "--name", "C:\\Temp\\X\\InstallConfig_EN.ini", "--pubkey", Pub(), out});
  EXPECT_EQ(r.code, 0) << r.output;

  r = Sign({"unpack", "--pubkey", Pub(), "--name", "InstallConfig_EN.ini", out, (tmp_ / "back.xml").string()});
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(Read(tmp_ / "back.xml"), kTable);

  // The same table signed again gives the same bytes (reproducible builds);
  // another content or another name gives another scrambling key.
  const std::string again = (tmp_ / "again.ini").string();
  ASSERT_EQ(Sign({"sign", "--key", Key(), "--name", "InstallConfig_EN.ini", (tmp_ / "en.xml").string(), again}).code, 0);
  EXPECT_EQ(Read(again), bytes);
  const std::string renamed = (tmp_ / "renamed.ini").string();
  ASSERT_EQ(Sign({"sign", "--key", Key(), "--name", "InstallConfig_DE.ini", (tmp_ / "en.xml").string(), renamed}).code, 0);
  EXPECT_NE(Read(renamed).substr(8, 32), bytes.substr(8, 32));
  Write(tmp_ / "en2.xml", kTable + "\n");
  const std::string changed = (tmp_ / "changed.ini").string();
  ASSERT_EQ(Sign({"sign", "--key", Key(), "--name", "InstallConfig_EN.ini", (tmp_ / "en2.xml").string(), changed}).code, 0);
  EXPECT_NE(Read(changed).substr(8, 32), bytes.substr(8, 32));
}

TEST_F(SignCli, VerifyRefusals) {
  Write(tmp_ / "en.xml", kTable);
  const std::string out = (tmp_ / "t.ini").string();
  ASSERT_EQ(Sign({"sign", "--key", Key(), "--name", "InstallConfig_EN.ini", (tmp_ / "en.xml").string(), out}).code, 0);
  const std::string good = Read(out);

  struct Case {
    const char* what;
    std::string bytes;
    std::string name;
    std::string message;
  };
  std::string changed = good;
  changed[100] ^= 1;
  const std::vector<Case> cases = {
      {"other language", good, "InstallConfig_RU.ini", "not a valid container for InstallConfig_RU.ini: signature does not match"},
      {"header byte 100", changed, "InstallConfig_EN.ini", "signature does not match"},
      {"truncated", good.substr(0, good.size() - 1), "InstallConfig_EN.ini", "file length does not match"},
      {"255 bytes", good.substr(0, 255), "InstallConfig_EN.ini", "shorter than the 256-byte header"},
  };
  for (const Case& c : cases) {
    Write(tmp_ / "c.ini", c.bytes);
    CliResult r = Sign({"unpack", "--pubkey", Pub(), "--name", c.name, (tmp_ / "c.ini").string(), (tmp_ / "o").string()});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    EXPECT_FALSE(fs::exists(tmp_ / "o")) << c.what;
  }
  CliResult r = Sign({"verify", "--pubkey", Pub(), "--name", "InstallConfig_EN.ini", (tmp_ / "missing.ini").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("missing.ini: no such file"), std::string::npos) << r.output;
}

TEST_F(SignCli, RefusesBadTables) {
  struct Case {
    const char* what;
    std::string content;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no XML", "IDS_X=hello\n", "not a well-formed XML document"},
      {"no declaration", "<config><a>x</a></config>", "does not begin with an XML declaration"},
      {"declaration without encoding", "<?xml version=\"1.0\"?><config/>", "names no encoding"},
      {"mismatched tags", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config><a>x</b></config>",
       "not a well-formed XML document"},
      {"declaration only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", "no root element"},
      {"UTF-16", std::string("<\0?\0x\0m\0l\0", 10), "NUL byte"},
  };
  const std::string out = (tmp_ / "out.ini").string();
  Write(out, "previous");
  for (const Case& c : cases) {
    Write(tmp_ / "in.xml", c.content);
    CliResult r = Sign({"sign", "--key", Key(), "--name", "InstallConfig_EN.ini", (tmp_ / "in.xml").string(), out});
    EXPECT_EQ(r.code, 1) << c.what;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    EXPECT_NE(r.output.find("in.xml"), std::string::npos) << c.what << ": " << r.output;
    EXPECT_EQ(Read(out), "previous") << c.what;
  }
  CliResult r = Sign({"sign", "--key", Key(), "--name", "InstallConfig_EN.ini", (tmp_ / "none.xml").string(), out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("none.xml: no such file"), std::string::npos) << r.output;
  Write(tmp_ / "in.xml", kTable);
  r = Sign({"sign", "--key", Key(), "--name", "", (tmp_ / "in.xml").string(), out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("name to sign for is empty"), std::string::npos) << r.output;
}

TEST_F(SignCli, RefusesOtherKeys) {
  Write(tmp_ / "in.xml", kTable);
  auto writeKey = [&](int bits, unsigned long e, const std::string& stem) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* exp = BN_new();
    BN_set_word(exp, e);
    EVP_PKEY* k = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits);
    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exp);
    EVP_PKEY_generate(ctx, &k);
    FILE* f = fopen((tmp_ / (stem + ".pem")).c_str(), "w");
    PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(f);
    f = fopen((tmp_ / (stem + ".pub")).c_str(), "w");
    PEM_write_PUBKEY(f, k);
    fclose(f);
    EVP_PKEY_free(k);
    BN_free(exp);
    EVP_PKEY_CTX_free(ctx);
  };
  writeKey(2048, 65537, "k2048");
  writeKey(1024, 3, "e3");
  struct Case {
    std::string stem, message;
  };
  for (const Case& c : std::vector<Case>{{"k2048", "the key has 2048 bits; containers need a 1024-bit RSA key"},
                                         {"e3", "the public exponent must be 65537"}}) {
    CliResult r = Sign({"sign", "--key", (tmp_ / (c.stem + ".pem")).string(), "--name", "a.ini",
                  (tmp_ / "in.xml").string(), (tmp_ / "o").string()});
    EXPECT_EQ(r.code, 1) << c.stem;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    r = Sign({"verify", "--pubkey", (tmp_ / (c.stem + ".pub")).string(), "--name", "a.ini", (tmp_ / "in.xml").string()});
    EXPECT_EQ(r.code, 1) << c.stem;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(tmp_ / "o"));
  }
  // A public key where a private one belongs, and the other way round.
  CliResult r = Sign({"sign", "--key", Pub(), "--name", "a.ini", (tmp_ / "in.xml").string(), (tmp_ / "o").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("not an unencrypted PEM private key"), std::string::npos) << r.output;
  r = Sign({"verify", "--pubkey", Key(), "--name", "a.ini", (tmp_ / "in.xml").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("not a PEM public key"), std::string::npos) << r.output;
}

TEST_F(SignCli, UnwritableOutputLeavesNothingBehind) {
  Write(tmp_ / "in.xml", kTable);
  fs::create_directories(tmp_ / "adir");
  for (const fs::path& out : {tmp_ / "no" / "such" / "dir.ini", tmp_ / "adir"}) {
    CliResult r = Sign({"sign", "--key", Key(), "--name", "a.ini", (tmp_ / "in.xml").string(), out.string()});
    EXPECT_EQ(r.code, 1) << out;
    EXPECT_NE(r.output.find(out.string() + ": cannot be written"), std::string::npos) << r.output;
  }
  EXPECT_TRUE(fs::is_directory(tmp_ / "adir"));
  for (const auto& e : fs::recursive_directory_iterator(tmp_.path()))
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
}

TEST_F(SignCli, UsageErrorsExitWith2) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {"frobnicate"},
           {"keygen", "only-one.pem"},
           {"sign", "--key", "k.pem", "in.xml", "out.ini"},                       // no --name
           {"sign", "--key", "k.pem", "--name", "a.ini", "in.xml"},               // no output
           {"sign", "--key", "k.pem", "--name", "a.ini", "--force", "in", "out"},  // unknown option
           {"verify", "--pubkey", "p.pem", "--name", "a.ini", "c.ini", "extra"},
           {"verify", "--key", "p.pem", "--name", "a.ini", "c.ini"},
           {"unpack", "--pubkey", "p.pem", "--name"},
       }) {
    CliResult r = Sign(args);
    EXPECT_EQ(r.code, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.output.find("usage:"), std::string::npos);
  }
}

TEST_F(SignCli, PublicKeySource) {
  const fs::path src = tmp_ / "key.cpp";
  CliResult r = Sign({"pubkey-source", Pub(), src.string()});
  ASSERT_EQ(r.code, 0) << r.output;
  const std::string text = Read(src);
  EXPECT_NE(text.find("const uint8_t kModulus[128] = {"), std::string::npos);
  EXPECT_NE(text.find("const uint8_t kExponent[3] = {\n    0x01, 0x00, 0x01,\n};"), std::string::npos) << text;
  corvane::sign::PublicKeyBytes pub;
  std::string error;
  ASSERT_TRUE(corvane::sign::LoadPublicKey(Pub(), pub, error)) << error;
  char first[32];
  std::snprintf(first, sizeof first, "{\n    0x%02X, 0x%02X,", pub.modulus[0], pub.modulus[1]);
  EXPECT_NE(text.find(first), std::string::npos);
}
