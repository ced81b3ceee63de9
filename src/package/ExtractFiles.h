// Reader of the package container: loads its file list and copies single
// files out of it by their path inside the package.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "base/Locks.h"
#include "core/container_format.h"
#include "util/ScopedHandle.h"

class CFileInfo {
 public:
  CFileInfo() = default;
  virtual ~CFileInfo() = default;
  CFileInfo(const CFileInfo&) = default;
  CFileInfo& operator=(const CFileInfo&) = default;

  std::wstring strName;         // the entry's name, from the system ANSI code page
  std::wstring strPath;         // the entry's path inside the package
  DWORD dwSize = 0xFFFFFFFF;    // size field; all bits set until loaded
  DWORD dwOffset = 0;           // absolute offset of the entry's bytes
  BYTE byFlags = 0;             // flags field
};

class CExtractFiles {
 public:
  CExtractFiles() = default;
  virtual ~CExtractFiles() = default;

  // Stores the path and appends every file of the package to the file list.
  // A failure may leave the files appended so far in the list.
  bool LoadFileList(const std::wstring& containerPath);
  // The same over a handle that the reader then keeps (and closes when it is
  // destroyed or loads another list): every later Extract reads through it,
  // never through the path, so the bytes it reads are those of the file the
  // caller opened. Opened without write or delete sharing, the file cannot
  // be changed or replaced while it is held.
  bool LoadFileList(corvane::ScopedFileHandle container, const std::wstring& containerPath);

  // Copies the first listed file whose path equals packagePath (exact,
  // case-sensitive) to destinationPath, creating its folders first.
  bool Extract(const std::wstring& packagePath, const std::wstring& destinationPath);

  // Closes a container handle held since LoadFileList(handle, ...); later
  // extractions open the container by its path.
  void ReleaseContainer() { m_container.Reset(); }

  const std::vector<CFileInfo>& GetFileList() const { return m_fileList; }
  const std::wstring& GetContainerPath() const { return m_containerPath; }

 private:
  bool ReadList(corvane::container::ByteSource& file);

  std::vector<CFileInfo> m_fileList;
  std::wstring m_containerPath;
  corvane::ScopedFileHandle m_container;  // held open from LoadFileList(handle, ...)
  // Reads move the container handle's file pointer: one reader at a time.
  corvane::CriticalSection m_read;
};

// Creates every folder on the way to a destination path (see Extract). A path
// with a '.' anywhere is taken as a file path and cut after its last
// backslash; otherwise the whole path is a folder. Stops silently at the
// first folder that cannot be created.
void CreateDirectoriesForPath(const std::wstring& destinationPath);
