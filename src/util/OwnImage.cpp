#include "util/OwnImage.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "util/ProcessApi.h"
#include "util/ScopedHandle.h"

namespace corvane {
namespace {

constexpr DWORD kChunk = 64 * 1024;

struct HeldImage {
  std::once_flag once;
  ScopedFileHandle file;
  DWORD error = ERROR_SUCCESS;
};

HeldImage& Held() {
  static HeldImage* held = new HeldImage();  // lives until the process ends
  return *held;
}

HMODULE OwnBase() { return ::GetModuleHandleW(nullptr); }

// The file mapped at the image's base as a path CreateFileW takes: the
// system answers with a native path, "\Device\HarddiskVolume2\dir\x.exe"
// (reachable below "\\?\GLOBALROOT") or "\??\C:\dir\x.exe" (the same as
// "\\?\C:\dir\x.exe"). Empty when it cannot be read.
std::wstring LoadedImagePath() {
  std::vector<wchar_t> name(32768);
  const DWORD length = ProcessApi::MappedFileName(::GetCurrentProcess(), OwnBase(), name.data(),
                                                  static_cast<DWORD>(name.size()));
  if (length == 0 || length >= name.size()) return std::wstring();
  std::wstring native(name.data(), length);
  if (native.compare(0, 4, L"\\??\\") == 0) return L"\\\\?\\" + native.substr(4);
  if (!native.empty() && native[0] == L'\\') return L"\\\\?\\GLOBALROOT" + native;
  return std::wstring();
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first = {}, second = {};
  return ::GetFileInformationByHandle(a, &first) && ::GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Read access, readers only: no writer, no rename, no deletion while held.
ScopedFileHandle OpenForHolding(const wchar_t* path) {
  return ScopedFileHandle(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Reads `size` bytes at `offset` of a file opened for synchronous access
// (which moves its file pointer too).
bool ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  return ::ReadFile(file, buffer, size, &got, &at) && got == size;
}

void HoldOnce(HeldImage& held) {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    held.error = length ? ERROR_FILENAME_EXCED_RANGE : ::GetLastError();
    return;
  }
  ScopedFileHandle file = OpenForHolding(self);
  if (!file || !IsFileOfLoadedImage(file.Get())) {
    // Renamed (and perhaps replaced) before it could be held: the loaded
    // file under the name it has now, once more checked after opening.
    const std::wstring loaded = LoadedImagePath();
    file = loaded.empty() ? ScopedFileHandle() : OpenForHolding(loaded.c_str());
    if (!file || !IsFileOfLoadedImage(file.Get())) {
      held.error = file ? static_cast<DWORD>(ERROR_FILE_INVALID) : ::GetLastError();
      if (held.error == ERROR_SUCCESS) held.error = ERROR_FILE_NOT_FOUND;
      return;
    }
  }
  held.file = std::move(file);
}

// A scanner or indexer that has the file open for a moment keeps it from
// being held: a few tries, a quarter of a second apart.
void Hold(HeldImage& held) {
  constexpr int kAttempts = 5;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) ::Sleep(250);
    held.error = ERROR_SUCCESS;
    HoldOnce(held);
    if (held.file) return;
  }
}

}  // namespace

bool IsFileOfLoadedImage(HANDLE file) {
  if (!file || file == INVALID_HANDLE_VALUE) return false;
  const std::wstring loaded = LoadedImagePath();
  if (loaded.empty()) return false;
  ScopedFileHandle mapped(::CreateFileW(loaded.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  return mapped && SameFile(mapped.Get(), file);
}

bool HoldOwnImageFile() {
  HeldImage& held = Held();
  std::call_once(held.once, [&held] { Hold(held); });
  if (!held.file) ::SetLastError(held.error);
  return static_cast<bool>(held.file);
}

HANDLE OwnImageFile() {
  HeldImage& held = Held();
  return held.file ? held.file.Get() : INVALID_HANDLE_VALUE;
}

void ReleaseOwnImageFile() {
  HeldImage& held = Held();
  std::call_once(held.once, [] {});  // never opened later on
  held.file.Reset();
  held.error = ERROR_INVALID_HANDLE;
}

bool WriteOwnImageTo(const wchar_t* path, DWORD disposition) {
  const HANDLE source = OwnImageFile();
  if (source == INVALID_HANDLE_VALUE || !path) {
    ::SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  LARGE_INTEGER size = {};
  if (!::GetFileSizeEx(source, &size)) return false;
  ScopedFileHandle target(
      ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) return false;
  std::vector<char> buffer(kChunk);
  DWORD error = ERROR_SUCCESS;
  for (ULONGLONG done = 0; done < static_cast<ULONGLONG>(size.QuadPart);) {
    const ULONGLONG left = static_cast<ULONGLONG>(size.QuadPart) - done;
    const DWORD chunk = left < kChunk ? static_cast<DWORD>(left) : kChunk;
    DWORD written = 0;
    if (!ReadAt(source, done, buffer.data(), chunk) ||
        !::WriteFile(target.Get(), buffer.data(), chunk, &written, nullptr) || written != chunk) {
      error = ::GetLastError() ? ::GetLastError() : static_cast<DWORD>(ERROR_WRITE_FAULT);
      break;
    }
    done += chunk;
  }
  target.Reset();
  if (error != ERROR_SUCCESS) {
    ::DeleteFileW(path);
    ::SetLastError(error);
    return false;
  }
  return true;
}

bool SameBytesAsOwnImage(HANDLE other) {
  const HANDLE source = OwnImageFile();
  LARGE_INTEGER sizeA = {}, sizeB = {};
  if (source == INVALID_HANDLE_VALUE || !::GetFileSizeEx(source, &sizeA) || !::GetFileSizeEx(other, &sizeB) ||
      sizeA.QuadPart != sizeB.QuadPart)
    return false;
  std::vector<char> mine(kChunk), theirs(kChunk);
  bool same = true;
  for (ULONGLONG done = 0; same && done < static_cast<ULONGLONG>(sizeA.QuadPart);) {
    const ULONGLONG left = static_cast<ULONGLONG>(sizeA.QuadPart) - done;
    const DWORD chunk = left < kChunk ? static_cast<DWORD>(left) : kChunk;
    same = ReadAt(source, done, mine.data(), chunk) && ReadAt(other, done, theirs.data(), chunk) &&
           std::memcmp(mine.data(), theirs.data(), chunk) == 0;
    done += chunk;
  }
  LARGE_INTEGER start = {};
  ::SetFilePointerEx(other, start, nullptr, FILE_BEGIN);
  return same;
}

}  // namespace corvane
