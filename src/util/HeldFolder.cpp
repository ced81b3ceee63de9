#include "util/HeldFolder.h"

#include "util/FileUtils.h"
#include "util/SystemLibrary.h"

namespace corvane {

FolderCheck OpenHeldFolder(const std::wstring& folder, ScopedFileHandle* held) {
  held->Reset();
  // Held without delete sharing: while the handle is open, nobody can rename
  // the folder or put a link in its place.
  ScopedFileHandle handle(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return FolderCheck::kCannotOpen;
  // The folder as the file system resolves it must be the folder as named:
  // a junction or link on the way (the user's programs can make one in
  // their own folders) would lead an elevated write somewhere else.
  wchar_t longForm[MAX_PATH] = {};
  const DWORD longLength = ::GetLongPathNameW(folder.c_str(), longForm, MAX_PATH);
  std::wstring named = longLength && longLength < MAX_PATH ? std::wstring(longForm, longLength) : folder;
  while (named.size() > 3 && named.back() == L'\\') named.pop_back();
  std::wstring resolved;
  if (PathHasReparsePoint(named) ||
      (ResolvedPathOf(handle.Get(), &resolved) && _wcsicmp(resolved.c_str(), named.c_str()) != 0))
    return FolderCheck::kLinked;
  *held = std::move(handle);
  return FolderCheck::kHeld;
}

bool LiesDirectlyIn(HANDLE file, HANDLE folder) {
  std::wstring filePath, folderPath;
  // Without the query (before Vista) the folder's own checks stand alone.
  if (!ResolvedPathOf(file, &filePath) || !ResolvedPathOf(folder, &folderPath)) return true;
  const size_t slash = filePath.rfind(L'\\');
  return slash != std::wstring::npos && _wcsicmp(filePath.substr(0, slash).c_str(), folderPath.c_str()) == 0;
}

bool IsPlainFileWithOneName(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info = {};
  return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) ==
             0 &&
         info.nNumberOfLinks == 1;
}

bool DeleteThroughHandle(HANDLE file) {
  auto setInformation =
      SystemFunction<decltype(&::SetFileInformationByHandle)>(L"kernel32.dll", "SetFileInformationByHandle");
  if (!setInformation) return false;
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return setInformation(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

}  // namespace corvane
