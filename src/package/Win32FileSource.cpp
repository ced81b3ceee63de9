#include "package/Win32FileSource.h"

#include <algorithm>

namespace corvane {

Win32FileSource::Win32FileSource(HANDLE borrowed) : handle_(borrowed ? borrowed : INVALID_HANDLE_VALUE) {
  if (IsOpen() && !ReadSize()) handle_ = INVALID_HANDLE_VALUE;
}

bool Win32FileSource::Open(const std::wstring& path) {
  owned_.Reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  handle_ = owned_ ? owned_.Get() : INVALID_HANDLE_VALUE;
  if (IsOpen() && ReadSize()) return true;
  owned_.Reset();
  handle_ = INVALID_HANDLE_VALUE;
  return false;
}

bool Win32FileSource::ReadSize() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(handle_, &size)) return false;
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

size_t Win32FileSource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (!IsOpen() || offset >= size_) return 0;
  // Placed through the file pointer, then read without an OVERLAPPED: under
  // Wine a read at an explicit position costs one more round trip to the
  // wineserver (its completion notice) every time, several times the read.
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!::SetFilePointerEx(handle_, position, nullptr, FILE_BEGIN)) return 0;
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < n) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(n - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(handle_, out + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace corvane
