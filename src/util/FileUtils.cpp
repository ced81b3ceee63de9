#include "util/FileUtils.h"

#include <sddl.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "base/Log.h"
#include "util/HeldFolder.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedFindHandle.h"
#include "util/SystemLibrary.h"
#include "util/Utils.h"

namespace corvane {
namespace {

constexpr const char* kSource = ".\\Utils";

bool IsDotOrDotDot(const wchar_t* name) { return std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0; }

// Creates one directory of a path unless something of that name exists.
bool EnsureDirectory(const std::wstring& path) {
  if (::PathFileExistsW(path.c_str())) return true;
  if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
  // Somebody else may have created it in between.
  return ::GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path.c_str()) != 0;
}

using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);

// Looked up once per process; racing threads store the same values.
std::atomic<HMODULE> g_kernel32{nullptr};
std::atomic<Wow64DisableFn> g_wow64Disable{nullptr};
std::atomic<Wow64RevertFn> g_wow64Revert{nullptr};
// The value saved by the last switch-off through SetWow64FsRedirection.
PVOID g_savedRedirection = nullptr;

// Both entry points, or false on systems without them.
bool LookUpWow64Functions(Wow64DisableFn& disable, Wow64RevertFn& revert) {
  disable = g_wow64Disable.load(std::memory_order_relaxed);
  revert = g_wow64Revert.load(std::memory_order_relaxed);
  if (disable && revert) return true;
  HMODULE kernel32 = g_kernel32.load(std::memory_order_relaxed);
  if (!kernel32) {
    kernel32 = ::GetModuleHandleW(L"kernel32");
    if (!kernel32) return false;
    g_kernel32.store(kernel32, std::memory_order_relaxed);
  }
  disable = GetTypedProcAddress<Wow64DisableFn>(kernel32, "Wow64DisableWow64FsRedirection");
  revert = GetTypedProcAddress<Wow64RevertFn>(kernel32, "Wow64RevertWow64FsRedirection");
  if (!disable || !revert) return false;
  g_wow64Disable.store(disable, std::memory_order_relaxed);
  g_wow64Revert.store(revert, std::memory_order_relaxed);
  return true;
}

}  // namespace

namespace FileUtils {

namespace {

// Runs create(attributes) as both creators do: logs `logLine` and passes
// attributes with an inheritable handle and no descriptor (the object
// inherits its folder's security, which is what an installer placing files
// into protected folders wants).
template <class Create>
auto CreateWithDefaultSecurity(const char* logLine, Create create) {
  WriteLog(kLogError, kSource, __LINE__, "%s", logLine);
  SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return create(&inheritable);
}

}  // namespace

HANDLE CreateFile_SD(const wchar_t* path, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes,
                     DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  auto create = [&](LPSECURITY_ATTRIBUTES used) {
    return ::CreateFileW(path, desiredAccess, shareMode, used, creationDisposition, flagsAndAttributes, templateFile);
  };
  if (attributes) return create(attributes);
  return CreateWithDefaultSecurity("FileUtils::CreateFile_SD()->sd = null", create);
}

BOOL CreateDirectory_SD(const wchar_t* path, LPSECURITY_ATTRIBUTES attributes) {
  if (attributes) return ::CreateDirectoryW(path, attributes);
  return CreateWithDefaultSecurity("FileUtils::CreateDirectory_SD()->sd = null",
                                   [&](LPSECURITY_ATTRIBUTES used) { return ::CreateDirectoryW(path, used); });
}

BOOL CreatePrivateDirectory(const wchar_t* path) {
  // Owned by Administrators (O:BA: also where this token's default owner is
  // its user), protected (P): no entry of the parent's is inherited. Full
  // control for Administrators and SYSTEM, passed on to files (OI) and
  // folders (CI). A token that may not name Administrators as the owner gets
  // the same without it.
  BOOL created = FALSE;
  DWORD error = ERROR_INVALID_PARAMETER;
  for (const wchar_t* sddl : {L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"}) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!path || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
      if (path) {
        WriteLog(kLogError, kSource, __LINE__,
                 "FileUtils::CreatePrivateDirectory()->ConvertStringSecurityDescriptor Failed, LastError = 0x%08X",
                 static_cast<unsigned>(::GetLastError()));
      }
      return FALSE;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    created = ::CreateDirectoryW(path, &attributes);
    error = ::GetLastError();
    ::LocalFree(descriptor);
    if (created || error != ERROR_INVALID_OWNER) break;
  }
  ::SetLastError(created ? ERROR_SUCCESS : error);
  return created;
}

}  // namespace FileUtils

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  return slash == 2 && path[1] == L':' ? path.substr(0, 3) : path.substr(0, slash);
}

bool ResolvedPathOf(HANDLE file, std::wstring* path) {
  using GetFinalPathNameByHandleWFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
  auto getFinalPath = GetTypedProcAddress<GetFinalPathNameByHandleWFn>(::GetModuleHandleW(L"kernel32"),
                                                                      "GetFinalPathNameByHandleW");
  if (!getFinalPath || !path) return false;
  std::wstring buffer(MAX_PATH + 8, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = getFinalPath(file, &buffer[0], static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return false;
    if (n < buffer.size()) {
      buffer.resize(n);
      if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        buffer = L"\\\\" + buffer.substr(8);
      else if (buffer.compare(0, 4, L"\\\\?\\") == 0)
        buffer = buffer.substr(4);
      while (buffer.size() > 3 && buffer.back() == L'\\') buffer.pop_back();
      *path = buffer;
      return true;
    }
    buffer.assign(n + 1, L'\0');
  }
  return false;
}

bool PathHasReparsePoint(const std::wstring& path) {
  std::wstring full = path;
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  // Every folder after the volume's root ("C:\" or "\\server\share\").
  size_t start = 3;
  if (full.compare(0, 2, L"\\\\") == 0) {
    const size_t server = full.find(L'\\', 2);
    start = server == std::wstring::npos ? full.size() : full.find(L'\\', server + 1);
    if (start == std::wstring::npos) start = full.size();
  }
  for (size_t at = full.find(L'\\', start);; at = full.find(L'\\', at + 1)) {
    const std::wstring prefix = full.substr(0, at);
    const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    if (at == std::wstring::npos) return false;
  }
}

bool IsReparsePoint(const wchar_t* path) {
  if (!path) return false;
  DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

DWORD IsDirectory(const wchar_t* path) {
  if (!path) return 0;
  DWORD attributes = ::GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  return attributes & FILE_ATTRIBUTE_DIRECTORY;
}

int IsEmptyDirectory(const wchar_t* directory) {
  if (!directory) return 1;
  WriteLog(kLogInfo, kSource, __LINE__, "Enter IsEmptyDirectory(%s)...", ToLogText(directory).c_str());
  const std::wstring dir(directory);
  WIN32_FIND_DATAW entry = {};
  ScopedFindHandle find(::FindFirstFileW((dir + L"*.*").c_str(), &entry));
  if (!find) return 1;
  do {
    if (IsDotOrDotDot(entry.cFileName)) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      const std::wstring sub = dir + entry.cFileName + L"\\";
      WriteLog(kLogInfo, kSource, __LINE__, "IsEmptyDirectory()->Find directory: %s", ToLogText(sub).c_str());
      if (!IsEmptyDirectory(sub.c_str())) return 0;
    } else {
      WriteLog(kLogInfo, kSource, __LINE__, "IsEmptyDirectory()->Find file: %s",
               ToLogText(dir + entry.cFileName).c_str());
      return 0;
    }
  } while (::FindNextFileW(find.Get(), &entry));
  return 1;
}

void FindFiles(const wchar_t* directory) {
  if (!directory) return;
  WriteLog(kLogInfo, kSource, __LINE__, "Enter FindFiles(%s)...", ToLogText(directory).c_str());
  const std::wstring dir(directory);
  WIN32_FIND_DATAW entry = {};
  ScopedFindHandle find(::FindFirstFileW((dir + L"*.*").c_str(), &entry));
  if (!find) return;
  do {
    if (IsDotOrDotDot(entry.cFileName)) continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      const std::wstring sub = dir + entry.cFileName + L"\\";
      WriteLog(kLogInfo, kSource, __LINE__, "FindFiles()->Find directory: %s", ToLogText(sub).c_str());
      FindFiles(sub.c_str());
    } else {
      WriteLog(kLogInfo, kSource, __LINE__, "FindFiles()->Find file: %s", ToLogText(dir + entry.cFileName).c_str());
    }
  } while (::FindNextFileW(find.Get(), &entry));
}

namespace {

// True for "C:\" and "\\server\share\": the root of a volume.
bool IsVolumeRoot(const std::wstring& path) {
  if (path.size() == 3 && path[1] == L':' && path[2] == L'\\') return true;
  if (path.compare(0, 2, L"\\\\") != 0) return false;
  size_t server = path.find(L'\\', 2);
  size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
  return share != std::wstring::npos && share + 1 == path.size();
}

}  // namespace

bool CreateProductDirectoryPath(const wchar_t* path) {
  if (!path || !*path) return false;
  std::wstring full(path);
  if (full.back() != L'\\') full += L'\\';
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i] != L'\\') continue;
    const std::wstring directory = full.substr(0, i + 1);
    // "\\", "\\server\": the start of a share's name, no folder.
    if (directory.size() < 3 ||
        (directory.compare(0, 2, L"\\\\") == 0 && std::count(directory.begin(), directory.end(), L'\\') < 4))
      continue;
    const size_t parentEnd = directory.rfind(L'\\', directory.size() - 2);
    const bool belowRoot = parentEnd != std::wstring::npos && IsVolumeRoot(directory.substr(0, parentEnd + 1));
    if (!belowRoot || ::PathFileExistsW(directory.c_str())) {
      if (!EnsureDirectory(directory)) return false;
      continue;
    }
    // Protected (P): nothing of the root's entries is inherited. Full
    // control for Administrators and SYSTEM, read and execute (0x1200A9) for
    // Users, passed on to files (OI) and folders (CI).
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1, &descriptor, nullptr)) {
      WriteLog(kLogError, kSource, __LINE__,
               "FileUtils::CreateProductDirectoryPath()->ConvertStringSecurityDescriptor Failed, LastError = 0x%08X",
               static_cast<unsigned>(::GetLastError()));
      return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const BOOL created = ::CreateDirectoryW(directory.c_str(), &attributes);
    const DWORD error = ::GetLastError();
    ::LocalFree(descriptor);
    if (!created && !(error == ERROR_ALREADY_EXISTS && IsDirectory(directory.c_str()))) {
      WriteLog(kLogError, kSource, __LINE__,
               "FileUtils::CreateProductDirectoryPath()->Failed to create %s, LastError = 0x%08X",
               ToLogText(directory).c_str(), static_cast<unsigned>(error));
      return false;
    }
  }
  return true;
}

bool CreateDirectoryPath(const wchar_t* path) {
  if (!path || !*path) return false;
  const std::wstring full(path);
  for (size_t i = 0; i < full.size(); ++i) {
    if (full[i] == L'\\' && !EnsureDirectory(full.substr(0, i + 1))) return false;
  }
  if (!EnsureDirectory(full)) return false;
  // Something of that name that is not a directory does not count.
  return IsDirectory(path) != 0;
}

void SetWow64FsRedirection(int flag) {
  if (!Is64BitOs()) return;
  Wow64DisableFn disable = nullptr;
  Wow64RevertFn revert = nullptr;
  if (!LookUpWow64Functions(disable, revert)) return;
  if (flag) {
    PVOID saved = nullptr;
    if (disable(&saved)) {
      g_savedRedirection = saved;
    } else {
      WriteLog(kLogError, kSource, __LINE__,
               "SetWow64FsRedirection()->Wow64DisableWow64FsRedirection Failed, LastError = 0x%08X",
               static_cast<unsigned>(::GetLastError()));
    }
  } else if (!revert(g_savedRedirection)) {
    WriteLog(kLogError, kSource, __LINE__,
             "SetWow64FsRedirection()->Wow64RevertWow64FsRedirection Failed, LastError = 0x%08X",
             static_cast<unsigned>(::GetLastError()));
  }
}

ScopedWow64FsRedirectionOff::ScopedWow64FsRedirectionOff() {
  if (!Is64BitOs()) return;
  Wow64DisableFn disable = nullptr;
  Wow64RevertFn revert = nullptr;
  if (!LookUpWow64Functions(disable, revert)) return;
  if (disable(&saved_)) {
    active_ = true;
  } else {
    WriteLog(kLogError, kSource, __LINE__,
             "ScopedWow64FsRedirectionOff()->Wow64DisableWow64FsRedirection Failed, LastError = 0x%08X",
             static_cast<unsigned>(::GetLastError()));
  }
}

ScopedWow64FsRedirectionOff::~ScopedWow64FsRedirectionOff() {
  if (!active_) return;
  Wow64DisableFn disable = nullptr;
  Wow64RevertFn revert = nullptr;
  if (LookUpWow64Functions(disable, revert) && !revert(saved_)) {
    WriteLog(kLogError, kSource, __LINE__,
             "ScopedWow64FsRedirectionOff()->Wow64RevertWow64FsRedirection Failed, LastError = 0x%08X",
             static_cast<unsigned>(::GetLastError()));
  }
}

}  // namespace corvane

namespace {

// Opens an entry of a tree for its deletion, as itself: a link is opened as
// the link, never followed. A folder is held without delete sharing, so that
// it cannot be renamed or replaced by a link while what is in it goes (its
// entries are listed through this handle).
corvane::ScopedFileHandle OpenForDeletion(const std::wstring& path, bool folder) {
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (folder ? 0 : FILE_SHARE_DELETE);
  const DWORD access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE |
                       (folder ? FILE_LIST_DIRECTORY : 0);
  return corvane::ScopedFileHandle(::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A folder that somebody else keeps open (a program's current folder) cannot
// be opened for deletion: it is opened to be read, as itself, so that what is
// in it can go now; the folder itself goes at the next restart.
corvane::ScopedFileHandle OpenToList(const std::wstring& path) {
  return corvane::ScopedFileHandle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                 nullptr));
}

struct FolderEntry {
  std::wstring name;
  DWORD attributes;
};

// The entries of an open folder (without "." and ".."), read through its
// handle (GetFileInformationByHandleEx, Vista on), else by its path.
std::vector<FolderEntry> ListFolder(HANDLE folder, const std::wstring& path) {
  std::vector<FolderEntry> entries;
  auto getInformation = corvane::SystemFunction<decltype(&::GetFileInformationByHandleEx)>(
      L"kernel32.dll", "GetFileInformationByHandleEx");
  if (getInformation) {
    std::vector<BYTE> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
    while (getInformation(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
      kind = FileFullDirectoryInfo;
      for (size_t at = 0;;) {
        const auto* info = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
        const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        if (name != L"." && name != L"..") entries.push_back({name, info->FileAttributes});
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    if (::GetLastError() == ERROR_NO_MORE_FILES) return entries;
    entries.clear();
  }
  WIN32_FIND_DATAW data;
  corvane::ScopedFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &data));
  if (!find) return entries;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") entries.push_back({name, data.dwFileAttributes});
  } while (::FindNextFileW(find.Get(), &data));
  return entries;
}

// Deletes what the handle is open on: a read-only one loses that attribute
// first. The deletion happens when the handle is closed.
bool DeleteOpened(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    auto setInformation =
        corvane::SystemFunction<decltype(&::SetFileInformationByHandle)>(L"kernel32.dll", "SetFileInformationByHandle");
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (setInformation) setInformation(handle, FileBasicInfo, &basic, sizeof basic);
  }
  return corvane::DeleteThroughHandle(handle);
}

// Everything in the held folder `dir`, then the folder itself (through its
// handle, which this takes over).
void DeleteHeldTree(const std::wstring& dir, corvane::ScopedFileHandle held) {
  for (const FolderEntry& found : ListFolder(held.Get(), dir)) {
    const std::wstring path = dir + L"\\" + found.name;
    if (path.size() >= MAX_PATH) continue;
    // The folder is held: this name is looked up in it, not through a link
    // swapped in on the way.
    const bool isDirectory = (found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link (junction, symbolic link) as the folder lists it goes as
      // itself, by its name in the held folder; its target stays. (Not
      // opened: a system that cannot open a link as itself would follow it.)
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      const BOOL removed = isDirectory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
      if (!removed) ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      continue;
    }
    corvane::ScopedFileHandle entry = OpenForDeletion(path, isDirectory);
    if (!entry && isDirectory) entry = OpenToList(path);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (entry && ::GetFileInformationByHandle(entry.Get(), &info)) {
      if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link (junction, symbolic link) goes as itself; its target stays.
        if (!DeleteOpened(entry.Get())) {
          entry.Reset();
          ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
        continue;
      }
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteHeldTree(path, std::move(entry));
        continue;
      }
      // Gone once the handle is closed; a file the system still keeps (in
      // use) is set aside below.
      if (DeleteOpened(entry.Get())) {
        entry.Reset();
        if (::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
      }
    }
    // Open elsewhere (a loaded DLL, a file held without delete sharing):
    // set aside and deleted at the next restart.
    entry.Reset();
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(path.c_str())) corvane::MoveToTempAndDeleteAtReboot(path.c_str());
  }
  // Gone when the handle closes; a folder that still holds something (a
  // file that waits for the restart) goes at the next restart.
  const bool marked = DeleteOpened(held.Get());
  held.Reset();
  if (!marked || ::GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES)
    ::MoveFileExW(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

void DeleteDirectoryTree(const wchar_t* directory) {
  std::wstring dir = directory ? directory : L"";
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  if (dir.empty()) return;
  // Nothing there: nothing to remove now or at the next restart.
  if (::GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES &&
      (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND))
    return;
  // A link is never followed: what it points to is not ours to delete. The
  // tree's root must be a real folder; links inside are removed themselves.
  if (corvane::IsReparsePoint(dir.c_str())) {
    WriteLog(corvane::kLogError, corvane::kSource, __LINE__, "DeleteDirectoryTree()->%s is a link, not removed.",
             corvane::ToLogText(dir.c_str()).c_str());
    return;
  }
  corvane::ScopedFileHandle root = OpenForDeletion(dir, true);
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!root) root = OpenToList(dir);
  if (!root) {
    ::MoveFileExW(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return;
  }
  if (::GetFileInformationByHandle(root.Get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WriteLog(corvane::kLogError, corvane::kSource, __LINE__, "DeleteDirectoryTree()->%s is a link, not removed.",
             corvane::ToLogText(dir.c_str()).c_str());
    return;
  }
  DeleteHeldTree(dir, std::move(root));
}
