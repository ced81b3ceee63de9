#include "util/PrivateFolder.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <cwctype>

#include "util/CryptoRandom.h"
#include "util/FileUtils.h"

namespace corvane {

namespace {

// A folder query's result: a length of 0 (failure) or one that does not fit
// the buffer leaves nothing usable.
std::wstring Fitting(const wchar_t* buffer, DWORD length) {
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer, length);
}

}  // namespace

std::wstring FolderBasePath(FolderBase base) {
  wchar_t path[MAX_PATH] = {};
  switch (base) {
    case FolderBase::kTemp:
      return Fitting(path, ::GetTempPathW(MAX_PATH, path));
    case FolderBase::kTempLong: {
      const std::wstring temp = FolderBasePath(FolderBase::kTemp);
      if (temp.empty()) return temp;
      // A temporary directory that does not exist has no long form: the name
      // as it is, rather than a path relative to the current folder.
      const std::wstring longForm = Fitting(path, ::GetLongPathNameW(temp.c_str(), path, MAX_PATH));
      return longForm.empty() ? temp : longForm;
    }
    case FolderBase::kWindows:
      return Fitting(path, ::GetSystemWindowsDirectoryW(path, MAX_PATH));
    case FolderBase::kProgramData:
      if (::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return std::wstring();
      return Fitting(path, static_cast<DWORD>(std::wcslen(path)));
  }
  return std::wstring();
}

std::wstring PrivateFolderPath(const std::wstring& base, const wchar_t* prefix, uint32_t number) {
  wchar_t digits[9] = {};
  std::swprintf(digits, 9, L"%08X", static_cast<unsigned>(number));
  std::wstring path = base;
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path + (prefix ? prefix : L"") + digits;
}

bool IsPrivateFolderName(const std::wstring& name, const wchar_t* prefix) {
  const size_t length = prefix ? std::wcslen(prefix) : 0;
  if (name.size() != length + 8 || _wcsnicmp(name.c_str(), prefix ? prefix : L"", length) != 0) return false;
  for (size_t i = length; i < name.size(); ++i)
    if (!std::iswxdigit(name[i])) return false;
  return true;
}

bool MakePrivateFolder(const PrivateFolderRequest& request, std::wstring* folder, uint32_t* number) {
  uint32_t n = request.firstNumber;
  for (FolderBase base : {FolderBase::kTemp, FolderBase::kTempLong, FolderBase::kWindows, FolderBase::kProgramData}) {
    const bool usersOwn = base == FolderBase::kTemp || base == FolderBase::kTempLong;
    const std::wstring basePath = FolderBasePath(base);
    std::wstring path = PrivateFolderPath(basePath, request.prefix, n);
    // A base that could not be looked up would put the folder in the
    // current folder or at the drive's root.
    if (!basePath.empty() && !(request.elevated && usersOwn)) {
      bool made = false;
      for (int attempt = 0; attempt < kPrivateFolderAttempts && !made; ++attempt) {
        if (attempt > 0) {
          n = CryptoRandom();
          path = PrivateFolderPath(basePath, request.prefix, n);
        }
        made = request.make ? request.make(path) : FileUtils::CreatePrivateDirectory(path.c_str()) != FALSE;
        if (!made && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
      }
      if (made) {
        if (!request.use || request.use(path, n)) {
          if (folder) *folder = path;
          if (number) *number = n;
          return true;
        }
        ::RemoveDirectoryW(path.c_str());
      }
    }
    if (request.failed) request.failed(base, basePath, path, n);
  }
  return false;
}

}  // namespace corvane
