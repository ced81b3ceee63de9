// What the product keeps in the registry: its CSP registration with the
// cryptography subsystem, its entry in the list of installed programs, the
// maker's version key and (through Autorun.cpp) the Run values. Everything is
// written by code from the string tables and the common settings file.
#include <windows.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
#include "config/InstallConfig.h"
#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/RelativePath.h"
#include "util/ScopedRegKey.h"
#include "util/SystemLibrary.h"

using namespace corvane;
using namespace corvane::engine;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";

constexpr size_t kUninstallKeyLimit = 256;
constexpr wchar_t kProviderKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr wchar_t kProviderKey32OnWow64[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr wchar_t kControlVersion[] = L"1.1.0.1";
constexpr wchar_t kCspSection[] = L"CspToReg";

// Key paths are built in buffers of this many characters; longer names
// (subkeys found while deleting a tree) end the walk.
constexpr size_t kKeyPathLimit = 1024;
constexpr DWORD kSubkeyNameLimit = 260;

using RegDeleteKeyExWFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);

// The names of the six values of a CSP registration.
struct CspValueNames {
  std::wstring imagePath, signature, type, languageType, installLanguage, cspName;
};

CspValueNames ReadCspValueNames() {
  CspValueNames n;
  n.imagePath = CommonText(kCspSection, L"IDS_CSP_REG_NAME_IMAGE_PATH", 260);
  n.signature = CommonText(kCspSection, L"IDS_CSP_REG_NAME_SIGNATURE", 260);
  n.type = CommonText(kCspSection, L"IDS_CSP_REG_NAME_TYPE", 260);
  n.languageType = CommonText(kCspSection, L"IDS_CSP_REG_NAME_LANGUAGE_TYPE", 260);
  n.installLanguage = CommonText(kCspSection, L"IDS_CSP_REG_NAME_INSTALL_LANGUAGE", 260);
  n.cspName = CommonText(kCspSection, L"IDS_CSP_REG_NAME_CSP_NAME", 260);
  return n;
}

// Writes one CSP registration set (suffix _X64, _X86_X64 or _X86) into its
// key, in the given registry view (0: this process's own).
void WriteCspSet(const CspValueNames& names, const std::wstring& suffix, REGSAM view) {
  auto text = [&](const wchar_t* stem, uint32_t capacity) {
    return CommonText(kCspSection, (stem + suffix).c_str(), capacity);
  };
  // A missing or 0 integer is written as 1.
  auto number = [&](const wchar_t* stem) {
    return static_cast<DWORD>(CommonInt(kCspSection, (std::wstring(stem) + suffix).c_str(), 1));
  };
  const std::wstring path = text(L"IDS_CSP_REG_PATH_", 260);
  const std::wstring imagePath = text(L"IDS_CSP_REG_VALUE_IMAGE_PATH_", 260);
  const std::wstring signature = text(L"IDS_CSP_REG_VALUE_SIGNATURE_", 512);
  const std::wstring cspName = text(L"IDS_CSP_REG_VALUE_CSP_NAME_", 260);
  // Without a path there is no key to write to (an empty path would name
  // HKEY_LOCAL_MACHINE itself).
  if (path.empty()) return;

  ScopedRegKey key;
  if (CreateRegKey(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS | view, key.Receive()) != ERROR_SUCCESS) return;
  const std::wstring keyName = RegKeyName(HKEY_LOCAL_MACHINE, path, view);
  SetRegString(key.Get(), keyName, names.imagePath.c_str(), imagePath);
  // As many bytes as the text has digit pairs; all 0 when it cannot be converted.
  std::vector<BYTE> bytes(signature.size() / 2, 0);
  CPackageExecutor::HexTextToBytes(signature.c_str(), bytes.data(), bytes.size());
  SetRegBinary(key.Get(), keyName, names.signature.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
  SetRegDword(key.Get(), keyName, names.type.c_str(), number(L"IDS_CSP_REG_VALUE_TYPE_"));
  SetRegDword(key.Get(), keyName, names.languageType.c_str(), number(L"IDS_CSP_REG_VALUE_LANGUAGE_TYPE_"));
  SetRegDword(key.Get(), keyName, names.installLanguage.c_str(), number(L"IDS_CSP_REG_VALUE_INSTALL_LANGUAGE_"));
  SetRegString(key.Get(), keyName, names.cspName.c_str(), cspName);
}

// The uninstall key of the product; empty when the product code is missing or
// the path would exceed its 256 characters.
std::wstring UninstallKeyPath() {
  const size_t prefix = wcslen(kUninstallKey);
  const std::wstring code = TableText(L"IDS_PRODUCT_CODE", static_cast<uint32_t>(kUninstallKeyLimit - prefix + 1));
  if (code.empty()) return std::wstring();
  return kUninstallKey + code;
}

// "DisplayIcon" and "UninstallString": a path below the program-files
// directory in double quotation marks, at most 256 characters.
std::wstring QuotedProductPath(const std::wstring& programFilesDir, const wchar_t* key, uint32_t capacity) {
  return Bounded(L"\"" + programFilesDir + TableText(key, capacity) + L"\"", kUninstallKeyLimit);
}

// The installed size in KB, rounded up, for the uninstall entry's
// "EstimatedSize": the files of the configuration that are in place (a
// 64-bit file only on 64-bit Windows) and the uninstaller.
DWORD InstalledKilobytes() {
  ScopedWow64FsRedirectionOff nativePaths;
  std::vector<CInstallFileInfo> files;
  CInstallConfig::GetInstance()->GetFiles(files);
  CInstallFileInfo uninstall;
  if (CInstallConfig::GetInstance()->GetUninstall(uninstall)) files.push_back(uninstall);
  const bool is64BitOs = Is64BitOs() != 0;
  unsigned long long bytes = 0;
  for (const CInstallFileInfo& entry : files) {
    if (entry.is64Bit && !is64BitOs) continue;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(entry.dest.GetWide(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }
  const unsigned long long kilobytes = (bytes + 1023) / 1024;
  return kilobytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(kilobytes);
}

// Today's local date as "yyyymmdd" (the uninstall entry's "InstallDate").
std::wstring LocalDate() {
  SYSTEMTIME now = {};
  ::GetLocalTime(&now);
  wchar_t text[16] = {};
  swprintf(text, 16, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

// The product's folder (IDS_INSTALL_PROGRAM_ROOT_PATH below programFilesDir)
// without a trailing backslash; empty when the table names none that lies
// inside programFilesDir.
std::wstring InstallLocation(const std::wstring& programFilesDir) {
  std::wstring root = TableText(L"IDS_INSTALL_PROGRAM_ROOT_PATH", 260);
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  if (programFilesDir.empty() || root.empty() || !IsContainedRelativePath(root.c_str())) return std::wstring();
  return Bounded(programFilesDir + root, kUninstallKeyLimit);
}

void WriteVersionKey(REGSAM view) {
  ScopedRegKey key;
  if (CreateRegKey(HKEY_LOCAL_MACHINE, kMakerVersionKey, KEY_ALL_ACCESS | view, key.Receive()) != ERROR_SUCCESS) return;
  const std::wstring keyName = RegKeyName(HKEY_LOCAL_MACHINE, kMakerVersionKey, view);
  SetRegString(key.Get(), keyName, L"ManagerVersion", kProductVersion);
  SetRegString(key.Get(), keyName, L"QXusbkeyOcxVersion", kControlVersion);
}

// The message text of a system error code in US English.
std::string SystemMessage(DWORD code) {
  char text[1024] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x409, text, sizeof text,
                   nullptr);
  return text;
}

// Deletes the provider key in the 64-bit view with RegDeleteKeyExW, which
// systems before Vista x64 lack: without it the key stays and nothing is said.
void DeleteProviderKey64(const std::wstring& path) {
  auto deleteKeyEx = SystemFunction<RegDeleteKeyExWFn>(L"advapi32.dll", "RegDeleteKeyExW");
  if (!deleteKeyEx) return;
  const std::string shown = ToLogText(path);
  WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::SetRegistry()->Delete Key %s...", shown.c_str());
  const LONG result = deleteKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), KEY_WOW64_64KEY, 0);
  if (result != ERROR_SUCCESS) {
    const std::string message = SystemMessage(static_cast<DWORD>(result));
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::SetRegistry()->Failed to delete Key: %s, error code: %d, error message: %s!",
             shown.c_str(), static_cast<int>(result), message.c_str());
  }
}

// One delete attempt of DeleteKeyTree: the plain call on a 32-bit system, the
// view-aware one (looked up at run time) on a 64-bit system.
LONG DeleteOneKey(HKEY root, const std::wstring& path, bool is64BitOs, REGSAM view) {
  if (!is64BitOs) return ::RegDeleteKeyW(root, path.c_str());
  auto deleteKeyEx = SystemFunction<RegDeleteKeyExWFn>(L"advapi32.dll", "RegDeleteKeyExW");
  if (!deleteKeyEx) {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? static_cast<LONG>(error) : ERROR_PROC_NOT_FOUND;
  }
  return deleteKeyEx(root, path.c_str(), view, 0);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return 0;
}

}  // namespace

int CPackageExecutor::HexTextToBytes(const wchar_t* text, BYTE* out, size_t capacity) {
  if (!text) return 0;
  const size_t length = wcslen(text);
  if (length % 2 != 0 || length / 2 > capacity || (length > 0 && !out)) return 0;
  for (size_t i = 0; i < length; i += 2)
    out[i / 2] = static_cast<BYTE>((HexDigit(text[i]) << 4) | HexDigit(text[i + 1]));
  return 1;
}

LONG CPackageExecutor::DeleteKeyTree(HKEY root, const wchar_t* path, bool use64) {
  if (!path) return ERROR_INVALID_PARAMETER;
  const std::wstring keyPath = path;
  const bool is64BitOs = Is64BitOs() != 0;
  const REGSAM view = is64BitOs ? (use64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY) : 0;

  // A key without subkeys goes at once.
  if (DeleteOneKey(root, keyPath, is64BitOs, view) == ERROR_SUCCESS) return ERROR_SUCCESS;

  ScopedRegKey key;
  LONG result = ::RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_ALL_ACCESS | view, key.Receive());
  if (result != ERROR_SUCCESS) return result;
  // Always the first subkey: each one deleted shifts the others up. One that
  // comes back after it was deleted ends the walk instead of repeating it.
  std::wstring previous;
  for (;;) {
    wchar_t name[kSubkeyNameLimit] = {};
    DWORD nameLength = kSubkeyNameLimit;
    if (::RegEnumKeyExW(key.Get(), 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (previous == name) break;
    previous = name;
    const std::wstring subkey = keyPath + L"\\" + name;
    if (subkey.size() >= kKeyPathLimit) break;
    if (DeleteKeyTree(root, subkey.c_str(), use64) != ERROR_SUCCESS) break;
    if (::RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_ALL_ACCESS | view, key.Receive()) != ERROR_SUCCESS) break;
  }
  key.Reset();
  return DeleteOneKey(root, keyPath, is64BitOs, view);
}

int CPackageExecutor::SetRegistry(int mode) {
  const bool wow = IsWow64() != 0;
  if (mode == kModeInstall) {
    const CspValueNames names = ReadCspValueNames();
    if (wow) {
      WriteCspSet(names, L"X64", KEY_WOW64_64KEY);
      WriteCspSet(names, L"X86_X64", 0);
    } else {
      WriteCspSet(names, L"X86", 0);
    }

    const std::wstring uninstallCommand =
        QuotedProductPath(programFilesDir, L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", 260);
    const std::wstring iconPath = QuotedProductPath(programFilesDir, L"IDS_ICON", 256);
    const std::wstring uninstallKey = UninstallKeyPath();
    ScopedRegKey key;
    if (!uninstallKey.empty() &&
        CreateRegKey(HKEY_LOCAL_MACHINE, uninstallKey, KEY_ALL_ACCESS, key.Receive()) == ERROR_SUCCESS) {
      const std::wstring keyName = RegKeyName(HKEY_LOCAL_MACHINE, uninstallKey);
      SetRegString(key.Get(), keyName, L"DisplayName", TableText(L"IDS_PRODUCT_NAME", 256));
      SetRegString(key.Get(), keyName, L"Publisher", TableText(L"IDS_PUBLISHER", 256));
      SetRegString(key.Get(), keyName, L"DisplayVersion", kProductVersion);
      SetRegString(key.Get(), keyName, L"DisplayIcon", iconPath);
      SetRegString(key.Get(), keyName, L"UninstallString", uninstallCommand);
      DWORD language = 0;
      if (!CPackageParser::GetInstance()->GetLanguageId(&language)) language = 0;
      SetRegDword(key.Get(), keyName, L"Language", language);
      // What Apps & Features and software-distribution tools read besides:
      // the silent removal, where the product lies, its size and date, and
      // that there is no modify or repair mode. They go with the key.
      if (!uninstallCommand.empty())
        SetRegString(key.Get(), keyName, L"QuietUninstallString", uninstallCommand + L" /QUIET");
      const std::wstring location = InstallLocation(programFilesDir);
      if (!location.empty()) SetRegString(key.Get(), keyName, L"InstallLocation", location);
      SetRegDword(key.Get(), keyName, L"EstimatedSize", InstalledKilobytes());
      SetRegString(key.Get(), keyName, L"InstallDate", LocalDate());
      SetRegDword(key.Get(), keyName, L"NoModify", 1);
      SetRegDword(key.Get(), keyName, L"NoRepair", 1);
      key.Reset();
    }

    WriteVersionKey(0);
    if (wow) WriteVersionKey(KEY_WOW64_64KEY);
    SetAutoRunRegistry();
  } else if (mode == kModeRemove) {
    RemoveAutoRunRegistry();
    const std::wstring uninstallKey = UninstallKeyPath();
    if (!uninstallKey.empty()) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, uninstallKey.c_str());

    if (wow) {
      ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kMakerKey32OnWow64);
      DeleteKeyTree(HKEY_LOCAL_MACHINE, kMakerKey, true);
    } else {
      ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kMakerKey);
    }

    // Without a CSP name the paths would name the provider list itself.
    const std::wstring cspName = TableText(L"IDS_CSP_NAME", 128);
    if (!cspName.empty()) {
      // At most 127 characters of name: the paths stay well inside their 500.
      const std::wstring providerKey = kProviderKey + cspName;
      if (wow) {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kProviderKey32OnWow64 + cspName).c_str());
        DeleteProviderKey64(providerKey);
      } else {
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, providerKey.c_str());
      }
    }
  }
  // In every mode: the user's key of the maker, when it holds no subkeys.
  ::RegDeleteKeyW(HKEY_CURRENT_USER, kMakerUserKey);
  return 1;
}
