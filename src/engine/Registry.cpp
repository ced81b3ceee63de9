// What the product keeps in the registry: its CSP registration with the
// cryptography subsystem, its entry in the list of installed programs, the
// maker's version key and (through Autorun.cpp) the Run values. Everything is
// written by code from the string tables and the common settings file.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
#include "config/InstallConfig.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/RegistryAccess.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/RelativePath.h"
#include "util/ScopedRegKey.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

constexpr size_t kUninstallKeyLimit = 256;
constexpr wchar_t kProviderKey[] = L"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr wchar_t kProviderKey32OnWow64[] = L"SOFTWARE\\Wow6432Node\\Microsoft\\Cryptography\\Defaults\\Provider\\";
constexpr wchar_t kControlVersion[] = L"1.1.0.1";
constexpr wchar_t kCspSection[] = L"CspToReg";

// The names of the six values of a CSP registration.
struct CspValueNames {
  std::wstring imagePath, signature, type, languageType, installLanguage, cspName;
};

CspValueNames ReadCspValueNames(const Context& context) {
  CspValueNames n;
  n.imagePath = context.CommonText(kCspSection, L"IDS_CSP_REG_NAME_IMAGE_PATH", 260);
  n.signature = context.CommonText(kCspSection, L"IDS_CSP_REG_NAME_SIGNATURE", 260);
  n.type = context.CommonText(kCspSection, L"IDS_CSP_REG_NAME_TYPE", 260);
  n.languageType = context.CommonText(kCspSection, L"IDS_CSP_REG_NAME_LANGUAGE_TYPE", 260);
  n.installLanguage = context.CommonText(kCspSection, L"IDS_CSP_REG_NAME_INSTALL_LANGUAGE", 260);
  n.cspName = context.CommonText(kCspSection, L"IDS_CSP_REG_NAME_CSP_NAME", 260);
  return n;
}

// Writes one CSP registration set (suffix _X64, _X86_X64 or _X86) into its
// key, in the given registry view (0: this process's own).
Status WriteCspSet(const Context& context, Journal& journal, const CspValueNames& names, const std::wstring& suffix,
                   REGSAM view) {
  auto text = [&](const wchar_t* stem, uint32_t capacity) {
    return context.CommonText(kCspSection, (stem + suffix).c_str(), capacity);
  };
  // A missing or 0 integer is written as 1.
  auto number = [&](const wchar_t* stem) {
    return static_cast<DWORD>(context.CommonInt(kCspSection, (std::wstring(stem) + suffix).c_str(), 1));
  };
  const std::wstring path = text(L"IDS_CSP_REG_PATH_", 260);
  const std::wstring imagePath = text(L"IDS_CSP_REG_VALUE_IMAGE_PATH_", 260);
  const std::wstring signature = text(L"IDS_CSP_REG_VALUE_SIGNATURE_", 512);
  const std::wstring cspName = text(L"IDS_CSP_REG_VALUE_CSP_NAME_", 260);
  // Without a path there is no key to write to (an empty path would name
  // HKEY_LOCAL_MACHINE itself).
  if (path.empty()) return Status::Ok();

  RegistryWriter key({HKEY_LOCAL_MACHINE, path, view}, &journal);
  Status status = key.Create();
  if (!status.ok()) return status;
  status.Also(key.SetString(names.imagePath.c_str(), imagePath));
  // As many bytes as the text has digit pairs; all 0 when it cannot be converted.
  std::vector<BYTE> bytes(signature.size() / 2, 0);
  HexTextToBytes(signature.c_str(), bytes.data(), bytes.size());
  status.Also(key.SetBinary(names.signature.c_str(), bytes.data(), static_cast<DWORD>(bytes.size())));
  status.Also(key.SetDword(names.type.c_str(), number(L"IDS_CSP_REG_VALUE_TYPE_")));
  status.Also(key.SetDword(names.languageType.c_str(), number(L"IDS_CSP_REG_VALUE_LANGUAGE_TYPE_")));
  status.Also(key.SetDword(names.installLanguage.c_str(), number(L"IDS_CSP_REG_VALUE_INSTALL_LANGUAGE_")));
  status.Also(key.SetString(names.cspName.c_str(), cspName));
  return status;
}

// The uninstall key of the product; empty when the product code is missing or
// the path would exceed its 256 characters.
std::wstring UninstallKeyPath(const Context& context) {
  const size_t prefix = wcslen(kUninstallKey);
  const std::wstring code = context.Text(L"IDS_PRODUCT_CODE");
  if (code.empty() || prefix + code.size() > kUninstallKeyLimit) return std::wstring();
  return kUninstallKey + code;
}

// "DisplayIcon" and "UninstallString": a path below the program-files
// directory in double quotation marks, at most 256 characters.
std::wstring QuotedProductPath(const Context& context, const wchar_t* key) {
  return Bounded(L"\"" + context.programFilesDir + context.Text(key) + L"\"", kUninstallKeyLimit);
}

// The installed size in KB, rounded up, for the uninstall entry's
// "EstimatedSize": the files of the configuration that are in place (a
// 64-bit file only on 64-bit Windows) and the uninstaller.
DWORD InstalledKilobytes(const Context& context) {
  ScopedWow64FsRedirectionOff nativePaths;
  std::vector<CInstallFileInfo> files;
  context.config.GetFiles(files);
  CInstallFileInfo uninstall;
  if (context.config.GetUninstall(uninstall)) files.push_back(uninstall);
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
std::wstring InstallLocation(const Context& context) {
  std::wstring root = context.Text(L"IDS_INSTALL_PROGRAM_ROOT_PATH");
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  if (context.programFilesDir.empty() || root.empty() || !IsContainedRelativePath(root.c_str())) return std::wstring();
  return Bounded(context.programFilesDir + root, kUninstallKeyLimit);
}

Status WriteUninstallEntry(const Context& context, Journal& journal) {
  const std::wstring uninstallCommand = QuotedProductPath(context, L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL");
  const std::wstring iconPath = QuotedProductPath(context, L"IDS_ICON");
  const std::wstring uninstallKey = UninstallKeyPath(context);
  if (uninstallKey.empty()) return Status::Failed("the text IDS_PRODUCT_CODE", ERROR_NOT_FOUND);
  RegistryWriter key({HKEY_LOCAL_MACHINE, uninstallKey, 0}, &journal);
  Status status = key.Create();
  if (!status.ok()) return status;
  status.Also(key.SetString(L"DisplayName", context.Text(L"IDS_PRODUCT_NAME")));
  status.Also(key.SetString(L"Publisher", context.Text(L"IDS_PUBLISHER")));
  status.Also(key.SetString(L"DisplayVersion", kProductVersion));
  status.Also(key.SetString(L"DisplayIcon", iconPath));
  status.Also(key.SetString(L"UninstallString", uninstallCommand));
  DWORD language = 0;
  if (!context.package.GetLanguageId(&language)) language = 0;
  status.Also(key.SetDword(L"Language", language));
  // What Apps & Features and software-distribution tools read besides: the
  // silent removal, where the product lies, its size and date, and that
  // there is no modify or repair mode. They go with the key.
  if (!uninstallCommand.empty()) status.Also(key.SetString(L"QuietUninstallString", uninstallCommand + L" /QUIET"));
  const std::wstring location = InstallLocation(context);
  if (!location.empty()) status.Also(key.SetString(L"InstallLocation", location));
  status.Also(key.SetDword(L"EstimatedSize", InstalledKilobytes(context)));
  status.Also(key.SetString(L"InstallDate", LocalDate()));
  status.Also(key.SetDword(L"NoModify", 1));
  status.Also(key.SetDword(L"NoRepair", 1));
  return status;
}

Status WriteVersionKey(Journal& journal, REGSAM view) {
  RegistryWriter key({HKEY_LOCAL_MACHINE, kMakerVersionKey, view}, &journal);
  Status status = key.Create();
  if (!status.ok()) return status;
  status.Also(key.SetString(L"ManagerVersion", kProductVersion));
  status.Also(key.SetString(L"QXusbkeyOcxVersion", kControlVersion));
  return status;
}

// The message text of a system error code in US English.
std::string SystemMessage(DWORD code) {
  char text[1024] = {};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0x409, text, sizeof text,
                   nullptr);
  return text;
}

// Deletes the provider key in the 64-bit view, with the product's own log
// lines around it.
Status DeleteProviderKey64(const std::wstring& path) {
  const std::string shown = ToLogText(path);
  WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::SetRegistry()->Delete Key %s...", shown.c_str());
  const Status status = DeleteRegistryKey({HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY});
  if (!status.ok()) {
    const std::string message = SystemMessage(status.error());
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::SetRegistry()->Failed to delete Key: %s, error code: %d, error message: %s!",
             shown.c_str(), static_cast<int>(status.error()), message.c_str());
  }
  return status;
}

// The user's key of the maker goes when it holds no subkeys (in every run);
// with a journal, its values are kept to be written back.
Status DeleteEmptyUserKey(Journal* journal) {
  const RegistryPlace place{HKEY_CURRENT_USER, kMakerUserKey, 0};
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kMakerUserKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS)
    return Status::Ok();
  DWORD subkeys = 0, values = 0;
  if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS ||
      subkeys != 0)
    return Status::Ok();
  if (journal) {
    for (DWORD i = 0; i < values; ++i) {
      wchar_t name[16384] = {};
      DWORD length = 16384;
      if (::RegEnumValueW(key.Get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        journal->RegistryValueBefore(HKEY_CURRENT_USER, kMakerUserKey, 0, name);
    }
    journal->RegistryKeyBefore(HKEY_CURRENT_USER, kMakerUserKey, 0);  // nothing: it exists
    journal->Record([]() -> Status {
      RegistryWriter again({HKEY_CURRENT_USER, kMakerUserKey, 0}, nullptr);
      return again.Create();
    });
  }
  key.Reset();
  return DeleteRegistryKey(place);
}

}  // namespace

int HexTextToBytes(const wchar_t* text, BYTE* out, size_t capacity) {
  auto digit = [](wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return 0;
  };
  if (!text) return 0;
  const size_t length = wcslen(text);
  if (length % 2 != 0 || length / 2 > capacity || (length > 0 && !out)) return 0;
  for (size_t i = 0; i < length; i += 2)
    out[i / 2] = static_cast<BYTE>((digit(text[i]) << 4) | digit(text[i + 1]));
  return 1;
}

Status ProductRegistrationItem::Do(Context& context) {
  const bool wow = IsWow64() != 0;
  const CspValueNames names = ReadCspValueNames(context);
  Status status;
  if (wow) {
    status.Also(WriteCspSet(context, journal(), names, L"X64", KEY_WOW64_64KEY));
    status.Also(WriteCspSet(context, journal(), names, L"X86_X64", 0));
  } else {
    status.Also(WriteCspSet(context, journal(), names, L"X86", 0));
  }
  status.Also(WriteUninstallEntry(context, journal()));
  status.Also(WriteVersionKey(journal(), 0));
  if (wow) status.Also(WriteVersionKey(journal(), KEY_WOW64_64KEY));
  // The user's key of the maker, when it holds no subkeys (best left alone
  // when it cannot go: no failure of the product's registration).
  DeleteEmptyUserKey(&journal());
  return status;
}

Status RegistrationRemovalItem::Do(Context& context) {
  const bool wow = IsWow64() != 0;
  Status status = RemoveRunValues(context);
  if (wow) {
    status.Also(DeleteRegistryTree({HKEY_LOCAL_MACHINE, kMakerKey, KEY_WOW64_32KEY}));
    status.Also(DeleteRegistryTree({HKEY_LOCAL_MACHINE, kMakerKey, KEY_WOW64_64KEY}));
  } else {
    status.Also(DeleteRegistryTree({HKEY_LOCAL_MACHINE, kMakerKey, 0}));
  }

  // Without a CSP name the paths would name the provider list itself.
  const std::wstring cspName = context.Text(L"IDS_CSP_NAME");
  if (!cspName.empty()) {
    // At most 127 characters of name: the paths stay well inside their 500.
    const std::wstring providerKey = kProviderKey + cspName;
    if (wow) {
      status.Also(DeleteRegistryKey({HKEY_LOCAL_MACHINE, kProviderKey32OnWow64 + cspName, 0}));
      status.Also(DeleteProviderKey64(providerKey));
    } else {
      status.Also(DeleteRegistryKey({HKEY_LOCAL_MACHINE, providerKey, 0}));
    }
  }
  DeleteEmptyUserKey(nullptr);
  return status;
}

Status UninstallEntryRemovalItem::Do(Context& context) {
  const std::wstring uninstallKey = UninstallKeyPath(context);
  if (uninstallKey.empty()) return Status::Ok();
  return DeleteRegistryTree({HKEY_LOCAL_MACHINE, uninstallKey, 0});
}

}  // namespace corvane::engine
