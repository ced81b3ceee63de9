// File-system helpers shared by the package parser and the installation
// engine: creating files and directories, tests and walks over directory
// trees, creating every missing directory of a path, and switching the WOW64
// file-system redirection of this 32-bit process off and on again.
#pragma once

#include <windows.h>

namespace corvane {

namespace FileUtils {

// Fills a caller-allocated descriptor (SECURITY_DESCRIPTOR_MIN_LENGTH bytes)
// with a DACL of one entry granting GENERIC_ALL to Authenticated Users. The
// ACL is allocated from the process heap and stays referenced by the
// descriptor on success; the caller frees it (FreeBuiltDacl). Failures are
// logged and leave nothing allocated.
BOOL BuildSD(PSECURITY_DESCRIPTOR descriptor);

// Frees the ACL that BuildSD attached to a descriptor (nothing when it has none).
void FreeBuiltDacl(PSECURITY_DESCRIPTOR descriptor);

// CreateFileW. With the caller's security attributes they are used as given;
// without, the file is created with an inheritable handle and the default
// security it inherits from its folder.
HANDLE CreateFile_SD(const wchar_t* path, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                     DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

// CreateDirectoryW with the same treatment of the security attributes.
BOOL CreateDirectory_SD(const wchar_t* path, LPSECURITY_ATTRIBUTES attributes);

// Creates a new directory that only administrators and the system may use:
// its DACL grants full control to BUILTIN\Administrators and SYSTEM (inherited
// by everything created inside) and takes nothing from the parent. A path
// that exists already is refused (ERROR_ALREADY_EXISTS): a folder that
// somebody else made may hold links or files of theirs.
BOOL CreatePrivateDirectory(const wchar_t* path);

}  // namespace FileUtils

// True when the path names a reparse point (a junction, a symbolic link or
// a mount point) itself, without following it.
bool IsReparsePoint(const wchar_t* path);

// Non-zero when the path exists and is a directory.
DWORD IsDirectory(const wchar_t* path);

// 1 when no file exists in the directory (path ending with "\") or below it,
// else 0. A tree of empty directories, and a folder that cannot be listed,
// count as empty.
int IsEmptyDirectory(const wchar_t* directory);

// Writes the tree below the directory (path ending with "\") to the log.
void FindFiles(const wchar_t* directory);

// Creates every missing directory of the path, from the shortest prefix that
// ends with "\" to the path itself. True when the path is a directory afterwards.
bool CreateDirectoryPath(const wchar_t* path);

// 1 switches the WOW64 file-system redirection of the calling thread off,
// 0 restores it. Does nothing on 32-bit Windows or where the system lacks
// the functions. One saved value serves the whole process: use the calls in
// strict pairs on one thread.
void SetWow64FsRedirection(int flag);

// Switches redirection off for its lifetime and restores it on every path
// out of the scope. It keeps its own saved value, so it may nest and does not
// disturb the value kept by SetWow64FsRedirection.
class ScopedWow64FsRedirectionOff {
 public:
  ScopedWow64FsRedirectionOff();
  ~ScopedWow64FsRedirectionOff();
  ScopedWow64FsRedirectionOff(const ScopedWow64FsRedirectionOff&) = delete;
  ScopedWow64FsRedirectionOff& operator=(const ScopedWow64FsRedirectionOff&) = delete;

  // True when redirection was switched off (a 64-bit system with the functions).
  bool active() const { return active_; }

 private:
  bool active_ = false;
  void* saved_ = nullptr;
};

}  // namespace corvane
