// File-system helpers shared by the package parser and the installation
// engine: creating files and directories, tests and walks over directory
// trees, creating every missing directory of a path, and switching the WOW64
// file-system redirection of this 32-bit process off and on again.
#pragma once

#include <windows.h>

#include <string>

namespace corvane {

namespace FileUtils {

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

// The folder of a file path, without its trailing backslash ("C:\a\b.exe"
// gives "C:\a", "C:\b.exe" gives "C:\"); empty for a bare name. Programs
// the installer starts work in a folder of their own, never in one they
// inherit from it.
std::wstring FolderOf(const std::wstring& path);

// True when the path names a reparse point (a junction, a symbolic link or
// a mount point) itself, without following it.
bool IsReparsePoint(const wchar_t* path);

// Where an open file or folder lies as the file system resolves it now
// (GetFinalPathNameByHandleW, looked up at run time), as a plain path
// without the "\\?\" prefix and without a trailing backslash: junctions
// and symbolic links on the way are resolved. False where the system lacks
// the function or the query fails.
bool ResolvedPathOf(HANDLE file, std::wstring* path);

// True when a folder of `path` (each prefix from the volume's root on, the
// path itself included) is a reparse point or cannot be read.
bool PathHasReparsePoint(const std::wstring& path);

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

// CreateDirectoryPath for the product's own folders: a directory it has to
// create directly below a volume's root ("C:\Program Files (x86)" on a
// system without it) gets a protected DACL of its own, full control for
// Administrators and SYSTEM and read and execute for Users, passed on to
// everything below. A folder there would otherwise inherit the root's
// entries, which let every user create and change files. Failures are logged.
bool CreateProductDirectoryPath(const wchar_t* path);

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

// Removes a directory with everything in it. Files that cannot be deleted,
// and a directory that cannot be removed, are deleted at the next restart.
// Links (junctions, symbolic links) are removed, never followed; a root that
// is a link is left alone. (Named as the package parser has always called it,
// outside the namespace.)
void DeleteDirectoryTree(const wchar_t* directory);
