// Checks and unscrambles a 64 KB signed string table in memory with
// VerifySignedContainer and prints the median time of one call (the
// installer's read makes two: the length, then the content). It measures;
// it does not judge.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/signed_container.h"
#include "signer.h"

using namespace corvane;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  std::string error;
  sign::Pkey key = sign::GenerateKey(error);
  sign::PublicKeyBytes pub;
  if (!key || !sign::PublicKeyOf(key.get(), pub, error)) {
    std::fprintf(stderr, "verify: %s\n", error.c_str());
    return 1;
  }
  std::string table = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><UIStringTable>\n";
  for (int i = 0; table.size() < 64 * 1024 - 64; ++i)
    table += "<IDS_TEXT_" + std::to_string(i) + ">Some user-visible text number " + std::to_string(i) +
             "</IDS_TEXT_" + std::to_string(i) + ">\n";
  table += "</UIStringTable></config>\n";

  EVP_PKEY* k = key.get();
  std::vector<uint8_t> container;
  crypto::ContainerBuildOptions options;
  if (!crypto::BuildSignedContainer(
          "InstallConfig_EN.ini", table, std::vector<uint8_t>(32, 0x42),
          [k](const uint8_t* d, size_t n, std::vector<uint8_t>& s) { return sign::SignSha1Digest(k, d, n, s); },
          options, container, error)) {
    std::fprintf(stderr, "verify: %s\n", error.c_str());
    return 1;
  }
  const crypto::RsaPublicKeyView view{pub.modulus.data(), 128, pub.exponent.data(), 3};
  const char* name = "C:\\Temp\\TesselV2Package_00001234\\InstallConfig_EN.ini";

  std::vector<double> times;
  std::vector<char> text(table.size() + 1);
  for (int r = 0; r < runs; ++r) {
    uint32_t length = uint32_t(text.size());
    auto start = std::chrono::steady_clock::now();
    bool ok = crypto::VerifySignedContainer(name, container.data(), container.size(), text.data(), &length, view) == 1;
    auto end = std::chrono::steady_clock::now();
    if (!ok || length != table.size()) {
      std::fprintf(stderr, "verify: the table does not verify\n");
      return 1;
    }
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("verify: VerifySignedContainer of a %zu-byte table: median %.3f ms, best %.3f ms over %d runs "
              "(target < 5 ms)\n",
              table.size(), times[times.size() / 2], times.front(), runs);
  return 0;
}
