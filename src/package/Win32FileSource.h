// A container ByteSource over a Windows file handle.
#pragma once

#include <windows.h>

#include <string>

#include "core/container_format.h"
#include "util/ScopedHandle.h"

namespace corvane {

class Win32FileSource final : public container::ByteSource {
 public:
  bool Open(const std::wstring& path);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  ScopedFileHandle file_;
  uint64_t size_ = 0;
};

}  // namespace corvane
