// A ByteSource over a file opened with the C library (used by the host tools).
#pragma once

#include <cstdio>
#include <filesystem>

#include "core/container_format.h"

namespace corvane::container {

class StdioSource final : public ByteSource {
 public:
  StdioSource() = default;
  ~StdioSource() override;
  StdioSource(const StdioSource&) = delete;
  StdioSource& operator=(const StdioSource&) = delete;

  bool Open(const std::filesystem::path& path);
  bool is_open() const { return file_ != nullptr; }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

}  // namespace corvane::container
