// Writes valid signed containers into a folder, as seeds for the fuzzer,
// signed for InstallConfig_EN.ini with the fixed test key.
#include <cstdio>
#include <string>
#include <vector>

#include "core/signed_container.h"
#include "fixed_test_key.h"
#include "saved_bytes.h"

using namespace corvane::crypto;

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
  return corvane::testing::SaveBytes(path, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_signed_container_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string table =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config><UIStringTable><IDS_PRODUCT_NAME>Corvane"
      "</IDS_PRODUCT_NAME></UIStringTable><Const><Splash>0x00000001</Splash></Const></config>\n";
  struct Seed {
    const char* file;
    std::string content;
    std::vector<uint8_t> key;
    size_t padding;
    std::string freeArea;
  };
  const std::vector<Seed> seeds = {
      {"table.ini", table, std::vector<uint8_t>(32, 0x5C), 7, "seed"},
      {"empty.ini", "", {0x01}, 0, ""},
      {"padded.ini", "x", {1, 2, 3}, 200, std::string(200, 'F')},
      {"large.ini", std::string(4000, 'a') + table, {9, 8, 7, 6, 5, 4, 3, 2, 1}, 16, ""},
  };
  bool ok = true;
  for (const Seed& s : seeds) {
    ContainerBuildOptions options;
    options.padding = s.padding;
    options.freeArea = s.freeArea;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!BuildSignedContainer("InstallConfig_EN.ini", s.content, s.key, corvane::testing::FixedTestKey::Get().Signer(),
                              options, bytes, error)) {
      std::fprintf(stderr, "%s: %s\n", s.file, error.c_str());
      ok = false;
      continue;
    }
    uint32_t length = 0;
    if (CheckSignedContainer("InstallConfig_EN.ini", bytes.data(), bytes.size(), nullptr, &length,
                             corvane::testing::FixedTestKey::Get().view()) != ContainerStatus::kOk) {
      std::fprintf(stderr, "%s: does not verify\n", s.file);
      ok = false;
    }
    ok &= Save(dir + "/" + s.file, bytes);
  }
  return ok ? 0 : 1;
}
