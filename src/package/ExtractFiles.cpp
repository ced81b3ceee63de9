#include "package/ExtractFiles.h"

#include "core/container_format.h"
#include "package/Win32FileSource.h"
#include "util/FileUtils.h"
#include "util/ScopedHandle.h"

namespace {

// Copy buffer. The format's reference copy moves 1024 bytes at a time; a
// larger buffer gives the same bytes with far fewer system calls.
constexpr size_t kCopyBufferSize = 256 * 1024;

std::wstring FromAnsi(const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

}  // namespace

void CreateDirectoriesForPath(const std::wstring& destinationPath) {
  std::wstring path = destinationPath;
  if (path.find(L'.') != std::wstring::npos) {
    size_t last = path.rfind(L'\\');
    path = last == std::wstring::npos ? std::wstring() : path.substr(0, last + 1);
  } else if (!path.empty() && path.back() != L'\\') {
    path += L'\\';
  }
  // Mostly the folder is there already: one look at it rather than one at
  // every level of its path (when it exists, so does each level above it).
  if (path.empty() || ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  corvane::CreateDirectoryPath(path.c_str());
}

bool CExtractFiles::LoadFileList(const std::wstring& containerPath) {
  m_containerPath = containerPath;
  m_container.Reset();
  corvane::Win32FileSource file;
  if (!file.Open(containerPath)) return false;
  return ReadList(file);
}

bool CExtractFiles::LoadFileList(corvane::ScopedFileHandle container, const std::wstring& containerPath) {
  m_containerPath = containerPath;
  m_container = std::move(container);
  corvane::Win32FileSource file(m_container.Get());
  if (!file.IsOpen()) return false;
  return ReadList(file);
}

bool CExtractFiles::ReadList(corvane::container::ByteSource& file) {
  corvane::CriticalSectionGuard reading(m_read);
  corvane::container::BlockCachedSource source(file);
  return corvane::container::ReadFileList(source, [this](const corvane::container::Entry& entry) {
    if (entry.is_directory) return;
    std::vector<std::wstring> parents;
    parents.reserve(entry.parents.size());
    for (const std::string& p : entry.parents) parents.push_back(FromAnsi(p));
    CFileInfo info;
    info.strName = FromAnsi(entry.name);
    info.strPath = corvane::container::JoinPackagePath(parents, info.strName, false);
    info.dwSize = entry.size;
    info.dwOffset = static_cast<DWORD>(entry.absolute_offset);
    info.byFlags = entry.flags;
    m_fileList.push_back(std::move(info));
  });
}

bool CExtractFiles::Extract(const std::wstring& packagePath, const std::wstring& destinationPath) {
  CreateDirectoriesForPath(destinationPath);

  const CFileInfo* found = nullptr;
  for (const CFileInfo& info : m_fileList) {
    if (info.strPath == packagePath) {
      found = &info;
      break;
    }
  }
  if (!found) return false;

  corvane::CriticalSectionGuard reading(m_read);
  corvane::Win32FileSource source(m_container.Get());
  if (!m_container && !source.Open(m_containerPath)) return false;
  if (!source.IsOpen()) return false;
  if (destinationPath.empty() || (found->byFlags & corvane::container::kDirectoryFlag) != 0) return false;

  corvane::ScopedFileHandle out(::CreateFileW(destinationPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;

  return corvane::container::CopyRange(source, found->dwOffset, found->dwSize, kCopyBufferSize,
                                       [&out](const void* data, size_t n) {
                                         DWORD written = 0;
                                         return ::WriteFile(out.Get(), data, static_cast<DWORD>(n), &written,
                                                            nullptr) &&
                                                written == n;
                                       });
}
