#include "util/Utils.h"

#include "util/OsUtil.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
#include "core/run_decisions.h"
#include "util/LogText.h"
#include "util/ScopedRegKey.h"
#include "util/SystemLibrary.h"

namespace corvane {
namespace {

constexpr const char* kSource = ".\\Utils";
constexpr size_t kKeyPathCapacity = 260;  // characters, terminator included

// version.dll is not one of the DLLs the loader always takes from the system
// directory, so it is loaded from there at run time rather than imported.
struct VersionFunctions {
  decltype(&::GetFileVersionInfoSizeW) getSize = nullptr;
  decltype(&::GetFileVersionInfoW) getInfo = nullptr;
  decltype(&::VerQueryValueW) query = nullptr;
};

const VersionFunctions& Version() {
  static const VersionFunctions functions = [] {
    VersionFunctions f;
    HMODULE version = LoadSystemLibrary(L"version.dll");
    f.getSize = GetTypedProcAddress<decltype(&::GetFileVersionInfoSizeW)>(version, "GetFileVersionInfoSizeW");
    f.getInfo = GetTypedProcAddress<decltype(&::GetFileVersionInfoW)>(version, "GetFileVersionInfoW");
    f.query = GetTypedProcAddress<decltype(&::VerQueryValueW)>(version, "VerQueryValueW");
    if (!f.getSize || !f.getInfo || !f.query) f = VersionFunctions();
    return f;
  }();
  return functions;
}

enum class OpenResult { kOpened, kMissing, kFailed };

// Opens the product's uninstall key for reading, in this process's view, and
// logs a missing key or a failure in the name of `caller`.
OpenResult OpenUninstallKey(const char* caller, const wchar_t* productCode, ScopedRegKey& key) {
  const std::wstring path = std::wstring(kUninstallKey) + productCode;
  // Such a key cannot be one of ours; asking for a shortened name would
  // answer for some other product.
  LONG error = path.size() >= kKeyPathCapacity
                   ? ERROR_FILENAME_EXCED_RANGE
                   : ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.Receive());
  if (error == ERROR_SUCCESS) return OpenResult::kOpened;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    WriteLog(kLogInfo, kSource, __LINE__, "%s()->Product has not been installed!", caller);
    return OpenResult::kMissing;
  }
  WriteLog(kLogError, kSource, __LINE__, "%s()->Failed to open registry, path: %s, last error: %d!", caller,
           ToLogText(path).c_str(), static_cast<int>(error));
  return OpenResult::kFailed;
}

// Reads a text value of at most capacity - 1 characters; false when it is
// missing, not text, or longer.
bool ReadText(HKEY key, const wchar_t* name, wchar_t* out, DWORD capacity, DWORD* valueType = nullptr) {
  std::vector<wchar_t> buffer(capacity + 1, L'\0');  // room for a missing terminator
  DWORD type = 0;
  DWORD bytes = capacity * sizeof(wchar_t);
  LONG error = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes);
  if (error != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  size_t length = wcsnlen(buffer.data(), bytes / sizeof(wchar_t));
  if (length >= capacity) return false;
  wmemcpy(out, buffer.data(), length);
  out[length] = L'\0';
  if (valueType) *valueType = type;
  return true;
}

void CopyBounded(wchar_t* out, size_t capacity, const wchar_t* text) {
  size_t length = wcsnlen(text, capacity - 1);
  wmemcpy(out, text, length);
  out[length] = L'\0';
}

}  // namespace

int GetCurrentVersion(const wchar_t* pszProductcode, wchar_t* version, uint32_t capacity, int* installed) {
  if (installed) *installed = 0;
  if (!pszProductcode) {
    WriteLog(kLogError, kSource, __LINE__, "GetCurrentVersion()->Parameter pszProductcode can not be NULL!");
    return 0;
  }
  ScopedRegKey key;
  switch (OpenUninstallKey("GetCurrentVersion", pszProductcode, key)) {
    case OpenResult::kMissing:
      return 1;
    case OpenResult::kFailed:
      return 0;
    case OpenResult::kOpened:
      break;
  }
  wchar_t value[128] = {};
  if (!ReadText(key.Get(), L"DisplayVersion", value, 128)) return 0;
  const size_t length = std::wcslen(value);
  if (!version || capacity < length + 1) {
    ::SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  wmemcpy(version, value, length + 1);
  if (installed) *installed = 1;
  return 1;
}

int GetProductInfo(const wchar_t* pszProductcode, ProductInfo* info) {
  if (!pszProductcode) {
    WriteLog(kLogError, kSource, __LINE__, "GetProductInfo()->Parameter pszProductcode can not be NULL!");
    return 0;
  }
  ScopedRegKey key;
  if (OpenUninstallKey("GetProductInfo", pszProductcode, key) != OpenResult::kOpened) return 0;
  wchar_t displayVersion[128] = {};
  wchar_t uninstallString[260] = {};
  if (!ReadText(key.Get(), L"DisplayVersion", displayVersion, 128)) return 0;
  DWORD uninstallType = REG_SZ;
  if (!ReadText(key.Get(), L"UninstallString", uninstallString, 260, &uninstallType)) return 0;
  if (!info) return 0;
  CopyBounded(info->szProductCode, 260, pszProductcode);
  CopyBounded(info->szVersion, 128, displayVersion);
  // A REG_EXPAND_SZ command names its program through system variables
  // ("%ProgramFiles%\..."): expanded from the system's environment, never
  // from this process's, which the user sets.
  const std::wstring command =
      uninstallType == REG_EXPAND_SZ ? ExpandFromSystemEnvironment(uninstallString) : std::wstring(uninstallString);
  CopyBounded(info->szUninstallString, 520, command.c_str());
  return 1;
}

int GetFileVersion(const wchar_t* path, wchar_t* version, uint32_t capacity) {
  wchar_t file[MAX_PATH] = {};
  if (path && std::wcslen(path) < MAX_PATH) wmemcpy(file, path, std::wcslen(path) + 1);
  // A longer path is not cut to some other file's name: it reads as nothing.

  const VersionFunctions& api = Version();
  std::vector<BYTE> block;
  DWORD handle = 0;
  DWORD size = file[0] && api.getSize ? api.getSize(file, &handle) : 0;
  if (size > 0) {
    block.resize(size);
    if (!api.getInfo(file, 0, size, block.data())) block.clear();
  }

  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT translationBytes = 0;
  if (block.empty() ||
      !api.query(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                 &translationBytes) ||
      !translations || translationBytes < sizeof(Translation)) {
    WriteLog(kLogError, kSource, __LINE__,
             "GetFileVersion()->Failed to call VerQueryValue to get lang and code page, last error: %d",
             static_cast<int>(::GetLastError()));
    return 0;
  }

  wchar_t query[64] = {};
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translations[0].language,
                translations[0].codePage);
  wchar_t* text = nullptr;
  UINT textLength = 0;
  if (!api.query(block.data(), query, reinterpret_cast<void**>(&text), &textLength) || !text) {
    WriteLog(kLogError, kSource, __LINE__, "GetFileVersion()->Failed to get version of file: %s, last error: %d",
             ToLogText(file).c_str(), static_cast<int>(::GetLastError()));
    return 0;
  }

  // "1, 00, 0, 17" becomes "1.00.0.17"; "1.0.0.1 (build tag)" becomes "1.0.0.1".
  wchar_t normalised[64] = {};
  size_t n = 0;
  for (UINT i = 0; i < textLength && text[i] && n < 63; ++i) {
    wchar_t c = text[i];
    if (c == L' ') continue;
    if (c == L',') c = L'.';
    if (!(c == L'.' || (c >= L'0' && c <= L'9'))) break;
    normalised[n++] = c;
  }
  normalised[n] = L'\0';

  // The copy needs room for its terminator as well.
  if (!version || capacity < n + 1) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    WriteLog(kLogError, kSource, __LINE__, "GetFileVersion()->Failed to get version of file: %s, last error: %d",
             ToLogText(file).c_str(), static_cast<int>(ERROR_INSUFFICIENT_BUFFER));
    return 0;
  }
  wmemcpy(version, normalised, n + 1);
  WriteLog(kLogInfo, kSource, __LINE__, "GetFileVersion()->Got version of file: %s, version: %s",
           ToLogText(file).c_str(), ToLogText(normalised).c_str());
  return 1;
}

decisions::Version ToDecisionVersion(const VersionNumber& v) {
  decisions::Version out;
  out.parts[0] = v.major;
  out.parts[1] = v.minor;
  out.parts[2] = v.build;
  out.parts[3] = v.revision;
  return out;
}

int ParseVersion(const wchar_t* text, VersionNumber* out) {
  if (!text || !out) return 0;
  std::u16string portable;
  for (const wchar_t* p = text; *p; ++p) portable.push_back(static_cast<char16_t>(*p));
  decisions::Version parsed;
  if (!decisions::ParseVersion(portable, &parsed)) return 0;
  out->major = parsed.parts[0];
  out->minor = parsed.parts[1];
  out->build = parsed.parts[2];
  out->revision = parsed.parts[3];
  return 1;
}

int CompareVersion(const VersionNumber& a, const VersionNumber& b) {
  return decisions::CompareVersions(ToDecisionVersion(a), ToDecisionVersion(b));
}

int MoveToTempAndDeleteAtReboot(const wchar_t* path) {
  if (!path || !path[0]) return 0;

  wchar_t windowsDir[MAX_PATH] = {};
  UINT length = ::GetSystemWindowsDirectoryW(windowsDir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    WriteLog(kLogError, kSource, __LINE__,
             "MoveToTempAndDeleteAtReboot()->GetSystemWindowsDirectory Failed, LastError = %d",
             static_cast<int>(::GetLastError()));
    return 0;
  }
  std::wstring windowsTemp = std::wstring(windowsDir) + L"\\TEMP\\";

  // The root of the file's drive, or of the program's own drive when the
  // path names none.
  wchar_t driveLetter = path[0];
  if (path[1] != L':') {
    wchar_t self[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
      WriteLog(kLogError, kSource, __LINE__, "MoveToTempAndDeleteAtReboot()->GetModuleFileName Failed, LastError = %d",
               static_cast<int>(::GetLastError()));
      return 0;
    }
    driveLetter = self[0];
  }
  wchar_t driveRoot[4] = {driveLetter, L':', L'\\', L'\0'};

  // A move within one volume works on a loaded module; across volumes it
  // would have to copy, which an in-use file refuses.
  const std::wstring target = path[0] == windowsTemp[0] ? windowsTemp : std::wstring(driveRoot);

  wchar_t tempName[MAX_PATH] = {};
  if (!::GetTempFileNameW(target.c_str(), L"_@", 0, tempName)) {
    WriteLog(kLogError, kSource, __LINE__, "MoveToTempAndDeleteAtReboot()->GetTempFileName Failed, %s, LastError = %d",
             ToLogText(target).c_str(), static_cast<int>(::GetLastError()));
    return 0;
  }
  if (!::MoveFileExW(path, tempName, MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__, "MoveToTempAndDeleteAtReboot()->MoveFileEx Failed, %s->%s, LastError = %d",
             ToLogText(path).c_str(), ToLogText(tempName).c_str(), static_cast<int>(error));
    ::DeleteFileW(tempName);  // the empty placeholder GetTempFileName made
    ::SetLastError(error);
    return 0;
  }
  if (!::MoveFileExW(tempName, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    WriteLog(kLogError, kSource, __LINE__,
             "MoveToTempAndDeleteAtReboot()->MoveFileEx(DELAY_UNTIL_REBOOT) Failed, %s, LastError = %d",
             ToLogText(tempName).c_str(), static_cast<int>(::GetLastError()));
    return 0;
  }
  return 1;
}

std::vector<std::wstring> PendingRestartDeletions() {
  std::vector<std::wstring> deletions;
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      key.Receive()) != ERROR_SUCCESS)
    return deletions;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ || size == 0 || size > 16 * 1024 * 1024)
    return deletions;
  // Two characters more than asked for: the list always ends, however the
  // value was written.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 2, L'\0');
  if (::RegQueryValueExW(key.Get(), L"PendingFileRenameOperations", nullptr, &type,
                         reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
    return deletions;
  // Pairs of source and new name; an empty new name deletes the source.
  std::vector<std::wstring> entries;
  for (size_t at = 0; at < text.size() - 2;) {
    const std::wstring entry(text.data() + at);
    entries.push_back(entry);
    at += entry.size() + 1;
    if (entries.size() % 2 == 0 && entries[entries.size() - 2].empty() && entry.empty()) break;
  }
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    std::wstring source = entries[i];
    if (source.empty() || !entries[i + 1].empty()) continue;
    if (source.compare(0, 4, L"\\??\\") == 0) source = source.substr(4);
    deletions.push_back(source);
  }
  return deletions;
}

bool IsSetAsideCopyOf(const std::wstring& pending, const std::wstring& file) {
  if (_wcsicmp(pending.c_str(), file.c_str()) == 0) return true;
  const std::wstring discard = file + L"_Discard_";
  if (pending.size() > discard.size() && _wcsnicmp(pending.c_str(), discard.c_str(), discard.size()) == 0) return true;
  const size_t slash = pending.rfind(L'\\');
  const std::wstring name = slash == std::wstring::npos ? pending : pending.substr(slash + 1);
  if (name.size() > 6 && name.compare(0, 2, L"_@") == 0 && _wcsicmp(name.c_str() + name.size() - 4, L".tmp") == 0)
    return true;
  // "ToDelete_n.kyf" next to the file: set aside in its folder.
  const size_t fileSlash = file.rfind(L'\\');
  return slash != std::wstring::npos && fileSlash != std::wstring::npos && slash == fileSlash &&
         _wcsnicmp(pending.c_str(), file.c_str(), slash) == 0 && _wcsnicmp(name.c_str(), L"ToDelete_", 9) == 0 &&
         name.size() > 13 && _wcsicmp(name.c_str() + name.size() - 4, L".kyf") == 0;
}

}  // namespace corvane
