// A container ByteSource over a Windows file handle.
#pragma once

#include <windows.h>

#include <string>

#include "core/container_format.h"
#include "util/ScopedHandle.h"

namespace corvane {

class Win32FileSource final : public container::ByteSource {
 public:
  Win32FileSource() = default;
  // Reads through a handle that somebody else keeps open (and closes).
  explicit Win32FileSource(HANDLE borrowed);

  // Opens the file for reading (sharing reading only) and owns the handle.
  bool Open(const std::wstring& path);
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  uint64_t Size() const override { return size_; }
  // Reads at a position, moving the handle's file pointer: readers that
  // share one handle take turns (CExtractFiles holds a lock around them).
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  bool ReadSize();

  ScopedFileHandle owned_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
};

}  // namespace corvane
