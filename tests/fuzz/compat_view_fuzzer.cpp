// Feeds arbitrary bytes to the compatibility-view list: the first byte gives
// the domain's length in UTF-16 code units, those code units follow, and the
// rest is the list. An append must either leave the list as it was or yield
// a well-formed list that holds the domain, one record longer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/compat_view_list.h"

using namespace corvane::compatview;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t units = data[0];
  if (size < 1 + 2 * units) return 0;
  std::u16string domain;
  for (size_t i = 0; i < units; ++i)
    domain.push_back(static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8));
  const uint8_t* listBytes = data + 1 + 2 * units;
  const size_t listSize = size - 1 - 2 * units;

  Contains(listBytes, listSize, domain);
  const std::vector<uint8_t> before(listBytes, listBytes + listSize);
  std::vector<uint8_t> list = before;
  const std::vector<uint8_t> record = MakeRecord(domain, 0x01D9000000000000ull);
  const bool wellFormed = IsWellFormed(list.data(), list.size());
  if (Append(list, record)) {
    if (!wellFormed || !IsWellFormed(list.data(), list.size())) std::abort();
    if (list.size() != before.size() + record.size()) std::abort();
    if (!Contains(list.data(), list.size(), domain)) std::abort();
  } else if (list != before) {
    std::abort();
  }
  return 0;
}
