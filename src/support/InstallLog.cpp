#include "support/InstallLog.h"

#include <cwchar>
#include <vector>

#include "base/Locks.h"
#include "util/FileUtils.h"
#include "util/HeldFolder.h"
#include "util/LocalTime.h"
#include "util/ScopedHandle.h"

namespace corvane {
namespace {

// The open log file. Writes come from the logger under its own lock; this
// lock also orders them against opening and closing.
SRWLOCK g_lock = SRWLOCK_INIT;
ScopedFileHandle g_file;
std::wstring g_path;

// ANSI code page bytes (what the program logs) as UTF-8.
std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  int wide = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (wide <= 0) return text;
  std::vector<wchar_t> buffer(static_cast<size_t>(wide));
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer.data(), wide);
  int bytes = ::WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return text;
  std::string out(static_cast<size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, buffer.data(), wide, &out[0], bytes, nullptr, nullptr);
  return out;
}

}  // namespace

DWORD OpenInstallLog(const std::wstring& path, std::wstring* fullPath) {
  // An absolute path only ("C:\..." or "\\server\share\..."): a relative one
  // would depend on a current folder that somebody else chose.
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  const bool absolute = (path.size() > 3 && path[1] == L':' && separator(path[2])) ||
                        (path.size() > 2 && separator(path[0]) && separator(path[1]));
  if (!absolute) return ERROR_BAD_PATHNAME;
  wchar_t full[MAX_PATH] = {};
  DWORD n = ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  if (n == 0) return ::GetLastError();
  if (n >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;
  const std::wstring folderPath = FolderOf(full);
  if (folderPath.empty() || folderPath.size() + 1 >= wcslen(full)) return ERROR_BAD_PATHNAME;

  // This process may run elevated and the folder may be anybody's: it is
  // held (no rename, no link put in its place) for as long as the file is
  // opened and checked, and refused when a folder on its path is a link.
  ScopedFileHandle folder;
  switch (OpenHeldFolder(folderPath, &folder)) {
    case FolderCheck::kHeld:
      break;
    case FolderCheck::kCannotOpen: {
      // A missing folder is said as creating the file in it would say it.
      const DWORD why = ::GetLastError();
      return why == ERROR_SUCCESS || why == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : why;
    }
    case FolderCheck::kLinked:
      return ERROR_CANT_ACCESS_FILE;
  }

  // Appending only: every write lands at the end, also while a second
  // process of the program (the uninstallation copy) writes the same file.
  // A link is opened as itself, never followed, and then refused. A file
  // this run creates can be deleted again through its own handle.
  const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  bool created = true;
  ScopedFileHandle file(::CreateFileW(full, access | DELETE, share, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file && ::GetLastError() == ERROR_FILE_EXISTS) {
    created = false;
    file.Reset(::CreateFileW(full, access, share, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }
  if (!file) return ::GetLastError();
  if (!IsPlainFileWithOneName(file.Get()) || !LiesDirectlyIn(file.Get(), folder.Get())) {
    if (created) DeleteThroughHandle(file.Get());
    return ERROR_ACCESS_DENIED;
  }

  ExclusiveLockGuard guard(g_lock);
  g_file = std::move(file);
  g_path = full;
  if (fullPath) *fullPath = full;
  return 0;
}

bool InstallLogIsOpen() {
  ExclusiveLockGuard guard(g_lock);
  return g_file.IsValid();
}

std::string InstallLogLine(const logrec::Record& record) {
  logrec::Record shown = record;
  shown.source = AnsiToUtf8(record.source);
  shown.text = AnsiToUtf8(record.text);
  return logrec::FormatLine(shown, LocalOffsetMinutes(record.filetime));
}

bool WriteInstallLog(const logrec::Record& record, std::wstring* failedPath, DWORD* error) {
  ExclusiveLockGuard guard(g_lock);
  if (!g_file) return true;
  const std::string line = InstallLogLine(record) + "\r\n";
  DWORD written = 0;
  // One call per record, straight to the system: a record is in the file
  // the moment it is logged, and survives the process ending abruptly.
  if (::WriteFile(g_file.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
      written == line.size())
    return true;
  const DWORD why = ::GetLastError();
  if (failedPath) *failedPath = g_path;
  if (error) *error = why != ERROR_SUCCESS ? why : ERROR_WRITE_FAULT;
  g_file.Reset();
  return false;
}

void CloseInstallLog() {
  ExclusiveLockGuard guard(g_lock);
  g_file.Reset();
}

void SetInstallLogHandleForTesting(HANDLE file, const std::wstring& path) {
  ExclusiveLockGuard guard(g_lock);
  g_file.Reset(file);
  g_path = path;
}

}  // namespace corvane
