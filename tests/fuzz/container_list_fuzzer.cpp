// Feeds arbitrary bytes to the file-list reader. Every entry it reports must
// lie inside the input; sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/container_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvane::container;
  MemorySource raw(data, size);
  BlockCachedSource source(raw, 4096);
  ReadFileList(source, [&](const Entry& e) {
    if (e.absolute_offset + e.size > size) std::abort();
    if (!e.is_directory) {
      CopyRange(source, e.absolute_offset, e.size, 1024, [](const void*, size_t) { return true; });
    }
  });
  return 0;
}
