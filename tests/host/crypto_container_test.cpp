// The signed container: every rule of the header, the signed name, the
// signature's coverage, and the length protocol.
#include <gtest/gtest.h>

#include <cstring>

#include "core/signed_container.h"
#include "crypto_test_key.h"

using namespace corvane::crypto;
using corvane::testing::TestKey;

namespace {

const char kName[] = "InstallConfig_EN.ini";
const std::string kContent =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><UIStringTable><IDS_X>x</IDS_X></UIStringTable></config>\n";
constexpr size_t kPadding = 13;

std::vector<uint8_t> Build(const std::string& name = kName, const std::string& content = kContent,
                           size_t padding = kPadding, std::vector<uint8_t> key = {1, 2, 3, 4, 5, 6, 7, 8, 9}) {
  ContainerBuildOptions options;
  options.padding = padding;
  options.freeArea = "built by the tests";
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(BuildSignedContainer(name, content, key, TestKey::Get().Signer(), options, out, error)) << error;
  return out;
}

ContainerStatus Check(const std::vector<uint8_t>& bytes, const char* name = kName) {
  uint32_t length = 0;
  return CheckSignedContainer(name, bytes.data(), bytes.size(), nullptr, &length, TestKey::Get().view());
}

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

}  // namespace

TEST(SignedContainer, BuildsAndDelivers) {
  auto bytes = Build();
  ASSERT_EQ(bytes.size(), kContent.size() + kPadding + 384);
  EXPECT_EQ(std::memcmp(bytes.data(), "CVT1", 4), 0);
  const auto original = bytes;
  uint32_t length = 0;
  ASSERT_EQ(VerifySignedContainer(kName, bytes.data(), bytes.size(), nullptr, &length, TestKey::Get().view()), 1);
  EXPECT_EQ(length, kContent.size());
  std::string out(length, '\0');
  ASSERT_EQ(VerifySignedContainer(kName, bytes.data(), bytes.size(), out.data(), &length, TestKey::Get().view()), 1);
  EXPECT_EQ(out, kContent);
  EXPECT_EQ(bytes, original) << "the caller's bytes must not change";
  // The payload is scrambled, not stored in the clear.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("UIStringTable"), std::string::npos);
}

TEST(SignedContainer, RejectionTable) {
  const auto good = Build();
  const uint32_t payload = uint32_t(kContent.size() + kPadding);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    ContainerStatus expected;
  };
  const std::vector<Case> cases = {
      {"header word 11 set", [](auto& b) { b[44] = 1; }, ContainerStatus::kHeaderWord11},
      {"header word 1 set", [](auto& b) { b[7] = 0x80; }, ContainerStatus::kHeaderWord1},
      {"key length 0", [](auto& b) { Put32(b, 40, 0); }, ContainerStatus::kKeyLength},
      {"key length 33", [](auto& b) { Put32(b, 40, 33); }, ContainerStatus::kKeyLength},
      {"plain length above payload", [=](auto& b) { Put32(b, 48, payload + 1); }, ContainerStatus::kPlainLength},
      {"payload length one less", [=](auto& b) { Put32(b, 52, payload - 1); }, ContainerStatus::kLengthMismatch},
      {"payload length one more", [=](auto& b) { Put32(b, 52, payload + 1); }, ContainerStatus::kLengthMismatch},
      {"last byte cut off", [](auto& b) { b.pop_back(); }, ContainerStatus::kLengthMismatch},
      {"byte appended", [](auto& b) { b.push_back(0); }, ContainerStatus::kLengthMismatch},
      {"signature cut off", [](auto& b) { b.resize(b.size() - 128); }, ContainerStatus::kLengthMismatch},
      {"255 bytes", [](auto& b) { b.resize(255); }, ContainerStatus::kTooShort},
      {"empty", [](auto& b) { b.clear(); }, ContainerStatus::kTooShort},
      // 0xFFFFFFFF + 384 wraps to 383 in 32 bits.
      {"payload length wraps", [](auto& b) { b.resize(383); Put32(b, 52, 0xFFFFFFFF); }, ContainerStatus::kLengthMismatch},
      {"header word 0 changed", [](auto& b) { b[0] ^= 1; }, ContainerStatus::kBadSignature},
      {"header byte 100 changed", [](auto& b) { b[100] ^= 1; }, ContainerStatus::kBadSignature},
      {"header byte 255 changed", [](auto& b) { b[255] ^= 1; }, ContainerStatus::kBadSignature},
      {"key byte changed", [](auto& b) { b[8] ^= 1; }, ContainerStatus::kBadSignature},
      {"unused key area byte changed", [](auto& b) { b[30] ^= 1; }, ContainerStatus::kBadSignature},
      {"shorter key length", [](auto& b) { Put32(b, 40, 8); }, ContainerStatus::kBadSignature},
      {"plain length one less", [=](auto& b) { Put32(b, 48, uint32_t(kContent.size() - 1)); },
       ContainerStatus::kBadSignature},
      {"first content byte changed", [](auto& b) { b[256] ^= 1; }, ContainerStatus::kBadSignature},
      {"last content byte changed", [](auto& b) { b[256 + kContent.size() - 1] ^= 0x40; },
       ContainerStatus::kBadSignature},
      {"signature byte changed", [](auto& b) { b[b.size() - 1] ^= 1; }, ContainerStatus::kBadSignature},
      {"padding byte changed", [](auto& b) { b[256 + kContent.size()] ^= 0xFF; }, ContainerStatus::kOk},
      {"last padding byte changed", [=](auto& b) { b[256 + payload - 1] ^= 0x5A; }, ContainerStatus::kOk},
  };
  EXPECT_EQ(Check(good), ContainerStatus::kOk);
  for (const Case& c : cases) {
    auto bytes = good;
    c.change(bytes);
    EXPECT_EQ(Check(bytes), c.expected) << c.what << ": " << DescribeContainerStatus(Check(bytes));
  }
  // A 255-byte file is refused before its header is read, whatever it holds.
  std::vector<uint8_t> junk(255, 0xFF);
  EXPECT_EQ(Check(junk), ContainerStatus::kTooShort);
  EXPECT_EQ(CheckSignedContainer(kName, nullptr, 1000, nullptr, nullptr, TestKey::Get().view()),
            ContainerStatus::kBadArgument);
}

TEST(SignedContainer, ValidOnlyUnderTheNameItWasSignedFor) {
  const auto en = Build();
  struct Case {
    const char* name;
    ContainerStatus expected;
  };
  for (const Case& c : std::vector<Case>{
           {"InstallConfig_EN.ini", ContainerStatus::kOk},
           {"C:\\Temp\\TesselV2Package_0000ABCD\\InstallConfig_EN.ini", ContainerStatus::kOk},
           {"\\InstallConfig_EN.ini", ContainerStatus::kOk},
           {"InstallConfig_RU.ini", ContainerStatus::kBadSignature},
           {"installconfig_en.ini", ContainerStatus::kBadSignature},
           {"InstallConfig_EN", ContainerStatus::kBadSignature},
           {"dir/InstallConfig_EN.ini", ContainerStatus::kBadSignature},  // only a backslash separates
           {"InstallConfig_EN.ini\\", ContainerStatus::kBadSignature},
           {"", ContainerStatus::kBadSignature},
       }) {
    EXPECT_EQ(Check(en, c.name), c.expected) << c.name;
  }
  EXPECT_EQ(Check(en, nullptr), ContainerStatus::kBadSignature);

  // The same content signed for Russian verifies only as the Russian table.
  const auto ru = Build("InstallConfig_RU.ini");
  EXPECT_EQ(Check(ru, "InstallConfig_RU.ini"), ContainerStatus::kOk);
  EXPECT_EQ(Check(ru, kName), ContainerStatus::kBadSignature);
  // Signed for a path: only its last part counts.
  EXPECT_EQ(Check(Build("D:\\build\\tables\\InstallConfig_EN.ini"), kName), ContainerStatus::kOk);
  // Signed without a name, it verifies only without one.
  const auto unnamed = Build("");
  EXPECT_EQ(Check(unnamed, ""), ContainerStatus::kOk);
  EXPECT_EQ(Check(unnamed, kName), ContainerStatus::kBadSignature);
}

TEST(SignedContainer, OtherKeyFails) {
  std::string error;
  corvane::sign::Pkey other = corvane::sign::GenerateKey(error);
  ASSERT_TRUE(other) << error;
  corvane::sign::PublicKeyBytes pub;
  ASSERT_TRUE(corvane::sign::PublicKeyOf(other.get(), pub, error));
  RsaPublicKeyView view{pub.modulus.data(), 128, pub.exponent.data(), 3};
  auto bytes = Build();
  uint32_t length = 0;
  EXPECT_EQ(CheckSignedContainer(kName, bytes.data(), bytes.size(), nullptr, &length, view),
            ContainerStatus::kBadSignature);
}

TEST(SignedContainer, LengthProtocol) {
  const auto bytes = Build();
  const auto view = TestKey::Get().view();
  const uint32_t plain = uint32_t(kContent.size());

  uint32_t length = 12345;
  ASSERT_EQ(CheckSignedContainer(kName, bytes.data(), bytes.size(), nullptr, &length, view), ContainerStatus::kOk);
  EXPECT_EQ(length, plain);

  // One byte too small: fails, reports the length again, writes nothing.
  std::string buffer(plain + 8, '#');
  length = plain - 1;
  EXPECT_EQ(CheckSignedContainer(kName, bytes.data(), bytes.size(), buffer.data(), &length, view),
            ContainerStatus::kBufferTooSmall);
  EXPECT_EQ(length, plain);
  length = plain - 1;
  EXPECT_EQ(VerifySignedContainer(kName, bytes.data(), bytes.size(), buffer.data(), &length, view), 0);
  EXPECT_EQ(length, plain);
  EXPECT_EQ(buffer, std::string(plain + 8, '#'));

  // Exactly plainLength, and a larger buffer: content, length plainLength,
  // nothing written past it (the caller terminates the text).
  length = plain;
  ASSERT_EQ(CheckSignedContainer(kName, bytes.data(), bytes.size(), buffer.data(), &length, view),
            ContainerStatus::kOk);
  EXPECT_EQ(buffer.substr(0, plain), kContent);
  buffer.assign(plain + 8, '#');
  length = plain + 8;
  ASSERT_EQ(CheckSignedContainer(kName, bytes.data(), bytes.size(), buffer.data(), &length, view),
            ContainerStatus::kOk);
  EXPECT_EQ(length, plain);
  EXPECT_EQ(buffer, kContent + std::string(8, '#'));

  // A container that fails leaves length and buffer alone.
  auto bad = bytes;
  bad[100] ^= 1;
  length = 7;
  EXPECT_EQ(CheckSignedContainer(kName, bad.data(), bad.size(), buffer.data(), &length, view),
            ContainerStatus::kBadSignature);
  EXPECT_EQ(length, 7u);
  EXPECT_EQ(CheckSignedContainer(kName, bytes.data(), bytes.size(), nullptr, nullptr, view),
            ContainerStatus::kBadArgument);

  // Empty content, and no padding.
  const auto empty = Build(kName, "", 0);
  length = 99;
  EXPECT_EQ(CheckSignedContainer(kName, empty.data(), empty.size(), buffer.data(), &length, view),
            ContainerStatus::kOk);
  EXPECT_EQ(length, 0u);
}

TEST(SignedContainer, BuilderRefusals) {
  std::vector<uint8_t> out;
  std::string error;
  ContainerBuildOptions options;
  EXPECT_FALSE(BuildSignedContainer(kName, kContent, {}, TestKey::Get().Signer(), options, out, error));
  EXPECT_FALSE(BuildSignedContainer(kName, kContent, std::vector<uint8_t>(33, 1), TestKey::Get().Signer(), options,
                                    out, error));
  EXPECT_TRUE(BuildSignedContainer(kName, kContent, std::vector<uint8_t>(32, 1), TestKey::Get().Signer(), options,
                                   out, error));
  // A signer that yields anything but 128 bytes (another key size) is refused.
  auto shortSigner = [](const uint8_t*, size_t, std::vector<uint8_t>& sig) {
    sig.assign(256, 1);
    return true;
  };
  EXPECT_FALSE(BuildSignedContainer(kName, kContent, {1}, shortSigner, options, out, error));
  EXPECT_NE(error.find("128 bytes"), std::string::npos);
}
