// Writes seeds for the compatibility-view fuzzer: a domain (length byte and
// UTF-16LE code units) followed by a valid list of 0, 1 or 3 records.
#include <cstdio>
#include <string>
#include <vector>

#include "core/compat_view_list.h"
#include "saved_bytes.h"

using namespace corvane::compatview;

namespace {

std::vector<uint8_t> Input(const std::u16string& domain, const std::vector<std::u16string>& listed) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(domain.size())};
  for (char16_t c : domain) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  std::vector<uint8_t> list = NewList();
  uint64_t time = 0x01D9000000000000ull;
  for (const std::u16string& d : listed) Append(list, MakeRecord(d, ++time));
  bytes.insert(bytes.end(), list.begin(), list.end());
  return bytes;
}

bool Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  return corvane::testing::SaveBytes(dir + "/" + name, bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_compat_view_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = Save(dir, "new.bin", Input(u"selmontbank.com.example", {}));
  ok &= Save(dir, "one.bin", Input(u"selmontbank.com.example", {u"other.example"}));
  ok &= Save(dir, "three.bin", Input(u"a.example", {u"ebank.selmontbank.com.example", u"b.example", u"\u4e2d.cn"}));
  return ok ? 0 : 1;
}
