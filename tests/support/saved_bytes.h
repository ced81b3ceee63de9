// Writes bytes to a file with the C library (host tools, seeds, benchmarks).
#pragma once

#include <cstdio>
#include <string>

namespace corvane::testing {

// True when the whole file was written and closed.
inline bool SaveBytes(const std::string& path, const void* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace corvane::testing
