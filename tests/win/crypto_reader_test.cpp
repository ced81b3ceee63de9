// The installer's reader of signed containers under Wine: a table signed at
// build time with the build's key verifies with the key built into the
// support library, by name; the verification mutex; corvane-sign's own
// Windows code paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Status.h"
#include "signer.h"
#include "support/SignedContainer.h"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// The path as the installer holds it: bytes in the system ANSI code page.
std::string Ansi(const fs::path& p) {
  const std::wstring w = p.wstring();
  int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

class SignedContainerReader : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CryptoStartup(), 0u);
    wchar_t tmp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
    dir_ = fs::path(tmp) / (L"corvane-crypto-" + std::to_wstring(GetCurrentProcessId()));
    fs::create_directories(dir_);
    table_ = ReadAll(CORVANE_TEST_TABLE);
    xml_ = ReadAll(CORVANE_TEST_TABLE_XML);
    ASSERT_GT(table_.size(), 384u);
    ASSERT_FALSE(xml_.empty());
  }
  void TearDown() override {
    CryptoCleanup();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Puts bytes under a name in the working folder; returns its ANSI path.
  std::string Place(const std::wstring& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    WriteAll(p, bytes);
    return Ansi(p);
  }
  fs::path dir_;
  std::string table_, xml_;
};

}  // namespace

TEST_F(SignedContainerReader, BuildSignedTableReadsWithTheBuiltInKey) {
  const std::string path = Place(L"InstallConfig_EN.ini", table_);
  ASSERT_NE(path.find('\\'), std::string::npos);
  uint32_t length = 0;
  ASSERT_EQ(ReadSignedContainer(path.c_str(), nullptr, &length), 1);
  ASSERT_EQ(length, xml_.size());
  std::vector<char> text(length + 1, '\x7F');
  uint32_t size = length + 1;
  ASSERT_EQ(ReadSignedContainer(path.c_str(), text.data(), &size), 1);
  EXPECT_EQ(size, length);
  EXPECT_EQ(std::string(text.data(), length), xml_);
  EXPECT_EQ(text[length], '\x7F');
  // One byte too small: refused, with the content length reported.
  size = length - 1;
  EXPECT_EQ(ReadSignedContainer(path.c_str(), text.data(), &size), 0);
  EXPECT_EQ(size, length);
}

TEST_F(SignedContainerReader, RefusedFiles) {
  std::string changed = table_;
  changed[100] ^= 1;
  struct Case {
    const wchar_t* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {L"InstallConfig_RU.ini", table_},                                // another language's name
      {L"InstallConfig_EN.ini.bak", table_},
      {L"a\\InstallConfig_EN.ini", changed},                            // header byte 100
      {L"b\\InstallConfig_EN.ini", table_.substr(0, table_.size() - 1)},  // truncated
      {L"c\\InstallConfig_EN.ini", table_.substr(0, 255)},
      {L"d\\InstallConfig_EN.ini", std::string()},
  };
  for (const Case& c : cases) {
    const std::string path = Place(c.name, c.bytes);
    uint32_t length = 4242;
    EXPECT_EQ(ReadSignedContainer(path.c_str(), nullptr, &length), 0) << path;
    EXPECT_EQ(length, 4242u) << path;
  }
  uint32_t length = 0;
  EXPECT_EQ(ReadSignedContainer(Ansi(dir_ / L"missing\\InstallConfig_EN.ini").c_str(), nullptr, &length), 0);
  EXPECT_EQ(ReadSignedContainer(Ansi(dir_).c_str(), nullptr, &length), 0);  // a directory
  EXPECT_EQ(ReadSignedContainer(nullptr, nullptr, &length), 0);
  const std::string good = Place(L"e\\InstallConfig_EN.ini", table_);
  EXPECT_EQ(ReadSignedContainer(good.c_str(), nullptr, nullptr), 0);
  // In memory, under the name alone or a full path.
  EXPECT_EQ(VerifySignedContainer("InstallConfig_EN.ini", table_.data(), uint32_t(table_.size()), nullptr, &length), 1);
  EXPECT_EQ(VerifySignedContainer("X:\\y\\InstallConfig_EN.ini", table_.data(), uint32_t(table_.size()), nullptr,
                                  &length), 1);
  EXPECT_EQ(VerifySignedContainer("InstallConfig_CN.ini", table_.data(), uint32_t(table_.size()), nullptr, &length), 0);
}

TEST_F(SignedContainerReader, VerificationNeedsTheMutex) {
  const std::string path = Place(L"InstallConfig_EN.ini", table_);
  uint32_t length = 0;
  EXPECT_EQ(CryptoStartup(), 0u);  // a second start changes nothing
  EXPECT_EQ(ReadSignedContainer(path.c_str(), nullptr, &length), 1);
  CryptoCleanup();
  const uint8_t zero[128] = {};
  EXPECT_EQ(RsaVerifyDigest(128, zero, zero, 3, zero, 20, zero, 128), KY_E_WAIT_FAILED);
  EXPECT_EQ(ReadSignedContainer(path.c_str(), nullptr, &length), 0);
  ASSERT_EQ(CryptoStartup(), 0u);
  EXPECT_EQ(RsaVerifyDigest(128, zero, zero, 3, zero, 20, zero, 128), KY_E_BAD_SIGNATURE);
  EXPECT_EQ(RsaVerifyDigest(128, zero, zero, 3, zero, 20, zero, 127), KY_E_BAD_SIGNATURE);
  EXPECT_EQ(ReadSignedContainer(path.c_str(), nullptr, &length), 1);
}

TEST_F(SignedContainerReader, ConcurrentReaders) {
  const std::string path = Place(L"InstallConfig_EN.ini", table_);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        uint32_t length = 0;
        std::string text(xml_.size(), '\0');
        length = uint32_t(text.size());
        if (ReadSignedContainer(path.c_str(), text.data(), &length) == 1 && text == xml_) ++good;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 40);
}

TEST_F(SignedContainerReader, CodePageChineseFolder) {
  // 936 when run under the Chinese locale; under 1252 the name has no ANSI
  // form and the test has nothing to show.
  if (GetACP() != 936) GTEST_SKIP() << "needs ANSI code page 936";
  const std::string path = Place(L"\u8bed\u8a00\u8868\\InstallConfig_EN.ini", table_);  // 语言表
  ASSERT_EQ(path.find('?'), std::string::npos);
  uint32_t length = 0;
  EXPECT_EQ(ReadSignedContainer(path.c_str(), nullptr, &length), 1);
  EXPECT_EQ(length, xml_.size());
}

// corvane-sign's Windows build: keys, signing, atomic replacement of an
// existing output, checking.
TEST_F(SignedContainerReader, SignerOnWindows) {
  std::string error;
  const fs::path priv = dir_ / L"k.pem", pub = dir_ / L"p.pem", in = dir_ / L"t.xml",
                 out = dir_ / L"InstallConfig_FR.ini";
  ASSERT_TRUE(sign::GenerateKeyPair(priv, pub, error)) << error;
  EXPECT_FALSE(sign::GenerateKeyPair(priv, dir_ / L"q.pem", error));
  WriteAll(in, xml_);
  WriteAll(out, "an older file");
  ASSERT_TRUE(sign::SignTable(priv, "InstallConfig_FR.ini", in, out, error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / L"InstallConfig_FR.ini.partial"));
  sign::PublicKeyBytes key;
  ASSERT_TRUE(sign::LoadPublicKey(pub, key, error)) << error;
  std::string content;
  ASSERT_TRUE(sign::VerifyTable(key, "InstallConfig_FR.ini", out, &content, error)) << error;
  EXPECT_EQ(content, xml_);
  EXPECT_FALSE(sign::VerifyTable(key, "InstallConfig_EN.ini", out, &content, error));
  // Not the build's key: the installer refuses it.
  uint32_t length = 0;
  EXPECT_EQ(ReadSignedContainer(Ansi(out).c_str(), nullptr, &length), 0);
}
