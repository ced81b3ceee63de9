#include "core/stdio_source.h"

namespace corvane::container {
namespace {

int Seek(std::FILE* f, uint64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<__int64>(offset), whence);
#else
  return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}

uint64_t Tell(std::FILE* f) {
#ifdef _WIN32
  return static_cast<uint64_t>(_ftelli64(f));
#else
  return static_cast<uint64_t>(ftello(f));
#endif
}

}  // namespace

StdioSource::~StdioSource() {
  if (file_) std::fclose(file_);
}

bool StdioSource::Open(const std::filesystem::path& path) {
  if (file_) std::fclose(file_);
#ifdef _WIN32
  file_ = _wfopen(path.c_str(), L"rb");
#else
  file_ = std::fopen(path.c_str(), "rb");
#endif
  if (!file_) return false;
  if (Seek(file_, 0, SEEK_END) != 0) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  size_ = Tell(file_);
  return true;
}

size_t StdioSource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (!file_ || offset >= size_) return 0;
  if (Seek(file_, offset, SEEK_SET) != 0) return 0;
  return std::fread(buffer, 1, n, file_);
}

}  // namespace corvane::container
