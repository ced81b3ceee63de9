// Internet Explorer for the bank's web site: its domain in the trusted-sites
// zone, that zone opened for the bank's ActiveX controls, the secure protocols
// the site needs, and the domain in the compatibility-view list.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "core/compat_view_list.h"
#include "engine/Browser.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/RegistryAccess.h"
#include "engine/StepSupport.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedRegKey.h"

namespace corvane::engine {
namespace {

constexpr const char* kUtilsSource = ".\\Utils";

constexpr wchar_t kIeKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr wchar_t kZoneMap[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap";
constexpr wchar_t kInternetSettings[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr wchar_t kTrustedZone[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\2";
constexpr wchar_t kCompatList[] = L"Software\\Microsoft\\Internet Explorer\\BrowserEmulation\\ClearableListData";
constexpr wchar_t kUserFilter[] = L"UserFilter";

// The trusted zone's ActiveX settings, in the order they are written
// (0 allow, 1 prompt).
constexpr struct {
  const wchar_t* name;
  DWORD data;
} kZoneValues[] = {{L"2201", 0}, {L"1405", 0}, {L"120B", 0}, {L"1004", 1}, {L"1001", 0}, {L"1208", 0}, {L"1200", 0}};

// WinINet's protocol flags of "SecureProtocols".
constexpr DWORD kSsl3 = 0x20;
constexpr DWORD kTls10 = 0x80;
constexpr DWORD kTls11 = 0x200;
constexpr DWORD kTls12 = 0x800;
// What Internet Explorer assumes when the value is absent (TLS 1.0-1.2).
constexpr DWORD kDefaultProtocols = 0xA80;

// The version text ("svcVersion", else "Version", at most 260 bytes); false
// when the key cannot be opened. `found` tells whether either value was there.
bool ReadIeVersionText(std::wstring* text, bool* found) {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kIeKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
  *found = false;
  for (const wchar_t* name : {L"svcVersion", L"Version"}) {
    wchar_t buffer[131] = {};  // 260 bytes and a terminator
    DWORD size = 260;
    DWORD type = 0;
    if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      continue;
    *text = buffer;  // terminated: one character more than was read stays 0
    *found = true;
    return true;
  }
  return true;
}

// The decimal number at the start of the text, kept in one byte.
BYTE LeadingNumber(const std::wstring& text) { return static_cast<BYTE>(std::wcstol(text.c_str(), nullptr, 10)); }

// Step 4 of AddTrustedSites: the domain's entry below `zoneMapList`.
Status WriteDomainEntry(Journal* journal, const std::wstring& zoneMapList, BYTE ieVersion) {
  std::wstring path;
  if (ieVersion >= 7) {
    path = zoneMapList + kBankDomain;
  } else {
    // Before version 7 the entry is the suffix with a "*.label" subkey.
    RegistryWriter suffix({HKEY_CURRENT_USER, zoneMapList + kBankSuffix, 0}, journal);
    suffix.Create();
    path = zoneMapList + kBankSuffix + L"\\*." + kBankLabel;
  }
  return RegistryWriter({HKEY_CURRENT_USER, path, 0}, journal).SetDword(L"https", 2);
}

bool CanOpen(const std::wstring& path) {
  ScopedRegKey key;
  return ::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.Receive()) == ERROR_SUCCESS;
}

// TLS 1.0, 1.1 and 1.2 on and SSL 3.0 off; every other protocol the user
// chose stays as it was.
Status SetSecureProtocols(Journal* journal, REGSAM view) {
  DWORD current = kDefaultProtocols;
  {
    ScopedRegKey settings;
    DWORD type = 0;
    DWORD size = sizeof current;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_QUERY_VALUE | view, settings.Receive()) !=
            ERROR_SUCCESS ||
        ::RegQueryValueExW(settings.Get(), L"SecureProtocols", nullptr, &type, reinterpret_cast<BYTE*>(&current),
                           &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof current)
      current = kDefaultProtocols;
  }
  return RegistryWriter({HKEY_CURRENT_USER, kInternetSettings, view}, journal)
      .SetDword(L"SecureProtocols", (current | kTls10 | kTls11 | kTls12) & ~kSsl3);
}

// Steps 6 and 7 of AddTrustedSites in one registry view; without `create`
// only keys that exist are written.
Status WriteZoneAndProtocols(Journal* journal, REGSAM view, bool create) {
  Status status;
  if (create || RegistryKeyExists({HKEY_CURRENT_USER, kTrustedZone, view})) {
    RegistryWriter zone({HKEY_CURRENT_USER, kTrustedZone, view}, journal);
    for (const auto& v : kZoneValues) status.Also(zone.SetDword(v.name, v.data));
  }
  if (create || RegistryKeyExists({HKEY_CURRENT_USER, kInternetSettings, view}))
    status.Also(SetSecureProtocols(journal, view));
  return status;
}

REGSAM CompatListView() { return Is64BitOs() ? KEY_WOW64_64KEY : 0; }

std::u16string ToU16(const wchar_t* text) {
  std::u16string out;
  for (; text && *text; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

// A value's type and bytes; false when it is missing or cannot be read.
bool ReadBinaryValue(HKEY key, const wchar_t* name, DWORD* type, std::vector<uint8_t>* data) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    data->assign(size, 0);
    const LONG result = ::RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    if (result == ERROR_MORE_DATA) continue;  // it grew in between
    if (result != ERROR_SUCCESS) return false;
    data->resize(size);
    return true;
  }
  return false;
}

}  // namespace

BYTE GetIeMajorVersion() {
  std::wstring text;
  bool found = false;
  if (!ReadIeVersionText(&text, &found)) return 0;
  if (text.find(L'.') != std::wstring::npos) return LeadingNumber(text);
  // Neither value: a current Internet Explorer is assumed.
  return found ? 0 : 0xFF;
}

Status AddTrustedSites(Journal* journal) {
  const std::wstring escDomains = std::wstring(kZoneMap) + L"\\EscDomains\\";
  const std::wstring domains = std::wstring(kZoneMap) + L"\\Domains\\";
  const bool underEsc = CanOpen(escDomains);
  const BYTE version = GetIeMajorVersion();
  // Under enhanced security configuration both lists get the entry, the
  // plain one only when it exists.
  Status status = WriteDomainEntry(journal, underEsc ? escDomains : domains, version);
  if (underEsc && CanOpen(domains)) status.Also(WriteDomainEntry(journal, domains, version));

  status.Also(WriteZoneAndProtocols(journal, 0, false));
  if (IsWow64()) status.Also(WriteZoneAndProtocols(journal, KEY_WOW64_64KEY, true));
  return status;
}

Status AddCompatViewSite(Journal* journal) {
  wchar_t version[MAX_PATH] = {};
  const int major = Utils::GetIeVersion(version);
  if (major < 8) return Status::Ok();
  if (Utils::IeCompViewExists(kBankDomain)) return Status::Ok();
  if (journal) journal->RegistryValueBefore(HKEY_CURRENT_USER, kCompatList, CompatListView(), kUserFilter);
  if (!Utils::IeCompViewAdd(kBankDomain))
    return Status::Failed("the value \"UserFilter\" of " + ToLogText(RegistryKeyName(HKEY_CURRENT_USER, kCompatList,
                                                                                     CompatListView())),
                          ERROR_INVALID_DATA);
  return Status::Ok();
}

Status InternetExplorerItem::Do(Context&) {
  Status status = AddTrustedSites(&journal());
  status.Also(AddCompatViewSite(&journal()));
  return status;
}

}  // namespace corvane::engine

namespace corvane::Utils {

using namespace corvane::engine;

int GetIeVersion(wchar_t* version) {
  if (version) version[0] = L'\0';
  std::wstring text;
  bool found = false;
  if (!ReadIeVersionText(&text, &found) || text.find(L'.') == std::wstring::npos) return 0;
  if (version) wcsncpy_s(version, MAX_PATH, text.c_str(), _TRUNCATE);
  // The number is read from the text in code page 936, as the version
  // resource's digits are the same in every code page.
  char narrow[MAX_PATH] = {};
  ::WideCharToMultiByte(936, 0, text.c_str(), -1, narrow, sizeof narrow - 1, nullptr, nullptr);
  return std::atoi(narrow);
}

bool IeCompViewExists(const wchar_t* domain) {
  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kCompatList, 0, KEY_READ | CompatListView(), key.Receive()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0;
  std::vector<uint8_t> list;
  if (!ReadBinaryValue(key.Get(), kUserFilter, &type, &list)) return false;
  return compatview::Contains(list.data(), list.size(), ToU16(domain));
}

bool IeCompViewAdd(const wchar_t* domain) {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const std::vector<uint8_t> record =
      compatview::MakeRecord(ToU16(domain), static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
  if (record.empty()) return false;

  ScopedRegKey key;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, kCompatList, 0,
                      KEY_QUERY_VALUE | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | CompatListView(),
                      key.Receive()) != ERROR_SUCCESS) {
    WriteLog(kLogWarning, kUtilsSource, __LINE__, "Utils::IeCompViewAdd()-> RegOpenKeyExW failed!!!");
    if (CreateRegKey(HKEY_CURRENT_USER, kCompatList, KEY_ALL_ACCESS, key.Receive()) != ERROR_SUCCESS) return false;
  }
  if (::RegQueryValueExW(key.Get(), kUserFilter, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    const std::vector<uint8_t> empty = compatview::NewList();
    if (SetRegBinary(key.Get(), RegKeyName(HKEY_CURRENT_USER, kCompatList, CompatListView()), kUserFilter, empty.data(),
                     static_cast<DWORD>(empty.size())) != ERROR_SUCCESS)
      return false;
  }
  DWORD type = 0;
  std::vector<uint8_t> list;
  if (!ReadBinaryValue(key.Get(), kUserFilter, &type, &list)) return false;
  // A list whose header does not describe it is someone else's data: patching
  // its counts could only make it worse.
  const size_t size = list.size();
  if (!compatview::Append(list, record)) {
    WriteLog(kLogWarning, kUtilsSource, __LINE__,
             "Utils::IeCompViewAdd()->UserFilter is malformed (%u bytes), left untouched.",
             static_cast<unsigned>(size));
    return false;
  }
  const LONG written = WriteRegValue(key.Get(), RegKeyName(HKEY_CURRENT_USER, kCompatList, CompatListView()),
                                     kUserFilter, type, list.data(), static_cast<DWORD>(list.size()));
  return written == ERROR_SUCCESS;
}

}  // namespace corvane::Utils
