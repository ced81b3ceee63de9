#include "util/Utils.h"

#include "util/OsUtil.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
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

int ParseVersion(const wchar_t* text, VersionNumber* out) {
  if (!text || !out) return 0;
  size_t separators = 0;
  for (const wchar_t* p = text; *p; ++p) {
    if (*p == L'.' || *p == L',') {
      if (++separators > 4) return 0;
    } else if (*p < L'0' || *p > L'9') {
      return 0;
    }
  }
  if (separators == 0 || text[0] == L'.' || text[0] == L',') return 0;

  uint32_t parts[4] = {0, 0, 0, 0};
  size_t index = 0;
  for (const wchar_t* p = text; *p && index < 4; ++p) {
    if (*p == L'.' || *p == L',') {
      ++index;
      continue;
    }
    const uint32_t digit = static_cast<uint32_t>(*p - L'0');
    // Saturate rather than wrap, so that an absurd part still compares large.
    if (parts[index] > (0xFFFFFFFFu - digit) / 10)
      parts[index] = 0xFFFFFFFFu;
    else
      parts[index] = parts[index] * 10 + digit;
  }
  out->major = parts[0];
  out->minor = parts[1];
  out->build = parts[2];
  out->revision = parts[3];
  return 1;
}

int CompareVersion(const VersionNumber& a, const VersionNumber& b) {
  const uint32_t left[4] = {a.major, a.minor, a.build, a.revision};
  const uint32_t right[4] = {b.major, b.minor, b.build, b.revision};
  for (int i = 0; i < 4; ++i) {
    if (left[i] > right[i]) return 1;
    if (left[i] < right[i]) return -1;
  }
  return 0;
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

}  // namespace corvane
