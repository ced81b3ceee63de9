#include "package/LeftoverWorkDirs.h"

#include <windows.h>

#include "base/Log.h"
#include "base/Product.h"
#include "util/FileUtils.h"
#include "util/FolderTrust.h"
#include "util/LogText.h"
#include "util/PrivateFolder.h"
#include "util/ScopedHandle.h"

namespace {

constexpr const char* kSource = ".\\PackageParser";
// The names this program gives its working directories, and no others.
bool IsWorkingDirectoryName(const std::wstring& name) {
  return corvane::IsPrivateFolderName(name, corvane::kWorkingDirectoryPrefix);
}

// True when the folder's container exists, is a plain file and nobody has it
// open: the installer that wrote it has ended.
bool ContainerIsFree(const std::wstring& folder) {
  const std::wstring container = folder + L"\\CombineFile.combine";
  if (container.size() >= MAX_PATH) return false;
  // Deletion access, shared with nobody: refused while any handle is open,
  // the running installer's (read and write, shared with readers) first.
  corvane::ScopedFileHandle file(::CreateFileW(container.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  return ::GetFileInformationByHandle(file.Get(), &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace

void RemoveLeftoverWorkingDirectories(const std::wstring& base, const std::wstring& own) {
  std::wstring folder = base;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  if (folder.empty()) return;
  // Only below the system Windows directory, where no user can make a folder
  // (the other bases let every user do so).
  wchar_t windows[MAX_PATH] = {};
  const UINT windowsLength = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (windowsLength == 0 || windowsLength >= MAX_PATH || _wcsicmp(folder.c_str(), windows) != 0) return;
  folder += L'\\';
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + corvane::kWorkingDirectoryPrefix + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    // A link is never followed, whatever it is called.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !IsWorkingDirectoryName(name) ||
        _wcsicmp(name.c_str(), own.c_str()) == 0)
      continue;
    const std::wstring path = folder + name;
    // What this program makes: Administrators' or SYSTEM's, closed to
    // everybody else (util/FolderTrust.h). Anybody else's is left alone.
    if (!corvane::IsTrustedPrivateFolder(path)) {
      WriteLog(corvane::kLogWarning, kSource, __LINE__,
               "CPackageParser::Initialize()->Left %s alone: not a working directory that this program made.",
               corvane::ToLogText(path.c_str()).c_str());
      continue;
    }
    if (!ContainerIsFree(path)) continue;
    DeleteDirectoryTree(path.c_str());
    const bool gone = ::GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
    WriteLog(corvane::kLogInfo, kSource, __LINE__,
             gone ? "CPackageParser::Initialize()->Removed %s, the working directory of an earlier run."
                  : "CPackageParser::Initialize()->Removing %s, the working directory of an earlier run: "
                    "what is in use goes at the next restart.",
             corvane::ToLogText(path.c_str()).c_str());
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}
