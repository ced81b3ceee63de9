// The browser steps: Internet Explorer's trusted-site entry for the versions
// that need different forms, the trusted zone's values, the secure protocols
// from several starting values, and the compatibility-view list read back
// byte by byte; Edge's registration in the views of each system, and the
// extension's state in the profile file.
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/compat_view_list.h"
#include "engine/Browser.h"
#include "engine_test_support.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

using namespace enginetest;
using corvane::ScopedRegKey;

namespace {

const std::wstring kIeKey = L"SOFTWARE\\Microsoft\\Internet Explorer";
const std::wstring kZoneMap = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap";
const std::wstring kDomains = kZoneMap + L"\\Domains\\";
const std::wstring kEscDomains = kZoneMap + L"\\EscDomains\\";
const std::wstring kSettings = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
const std::wstring kZone2 = kSettings + L"\\Zones\\2";
const std::wstring kCompatList = L"Software\\Microsoft\\Internet Explorer\\BrowserEmulation\\ClearableListData";
const std::wstring kDomain = corvane::kBankDomain;
const std::wstring kSuffixKey = std::wstring(corvane::kBankSuffix);
const std::wstring kLabelSubkey = std::wstring(L"*.") + corvane::kBankLabel;

void SetString(HKEY root, const std::wstring& path, const wchar_t* name, const wchar_t* text, REGSAM view = 0) {
  ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
  if (text)
    ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  else
    RegDeleteValueW(key.Get(), name);
}

void SetBinary(HKEY root, const std::wstring& path, const wchar_t* name, const std::vector<uint8_t>& bytes,
               DWORD type = REG_BINARY) {
  ScopedRegKey key;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key.Get(), name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
}

void SetRegDwordForTest(HKEY key, DWORD value) {
  RegSetValueExW(key, L"SecureProtocols", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void DeleteTree(HKEY root, const std::wstring& path, REGSAM view = 0) {
  ScopedRegKey key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | view, key.Receive()) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key.Get(), nullptr);
  key.Reset();
  RegDeleteKeyExW(root, path.c_str(), view, 0);
}

std::vector<uint8_t> UserFilter() {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadValue(HKEY_CURRENT_USER, kCompatList, L"UserFilter", 0, &type, &data)) return {};
  return std::vector<uint8_t>(data.begin(), data.end());
}

uint32_t At32(const std::vector<uint8_t>& v, size_t offset) {
  return v[offset] | v[offset + 1] << 8 | v[offset + 2] << 16 | static_cast<uint32_t>(v[offset + 3]) << 24;
}

uint64_t Now() {
  FILETIME t{};
  GetSystemTimeAsFileTime(&t);
  return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

std::u16string U16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

int CountUtilsLog(const std::vector<corvane::LogRecord>& records, int level, const std::string& part) {
  int n = 0;
  for (const corvane::LogRecord& r : records)
    if (r.level == level && r.source == ".\\Utils" && r.text.find(part) != std::string::npos) ++n;
  return n;
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log().Take();
    // Internet Explorer's version values as the test left them: restored after.
    savedSvc_ = ReadString(HKEY_LOCAL_MACHINE, kIeKey, L"svcVersion", 0);
    savedVersion_ = ReadString(HKEY_LOCAL_MACHINE, kIeKey, L"Version", 0);
  }
  void TearDown() override {
    SetIeVersion(Restored(savedSvc_), Restored(savedVersion_));
    EXPECT_TRUE(observer_.seen.empty());
  }
  static const wchar_t* Restored(const std::wstring& saved) {
    return saved == L"<missing>" || saved[0] == L'<' ? nullptr : saved.c_str();
  }
  // nullptr deletes the value.
  void SetIeVersion(const wchar_t* svcVersion, const wchar_t* version) {
    SetString(HKEY_LOCAL_MACHINE, kIeKey, L"svcVersion", svcVersion);
    SetString(HKEY_LOCAL_MACHINE, kIeKey, L"Version", version);
  }
  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
  std::wstring savedSvc_, savedVersion_;
};

}  // namespace

TEST_F(BrowserTest, TheTrustedSiteEntryTakesTheFormOfTheIeVersion) {
  struct Case {
    const wchar_t* svcVersion;
    const wchar_t* version;
    int major;
    bool domainForm;  // the key D; else S with the "*.L" subkey
  } cases[] = {
      {L"11.0.9600.18537", L"9.11.9600.18537", 11, true},
      {nullptr, L"6.0.2900.5512", 6, false},
      {nullptr, L"7.0.5730.13", 7, true},
      {nullptr, nullptr, 255, true},  // neither value: assumed current
      {L"11", nullptr, 0, false},     // no ".": no number
  };
  DeleteTree(HKEY_CURRENT_USER, kEscDomains);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    SetIeVersion(c.svcVersion, c.version);
    DeleteTree(HKEY_CURRENT_USER, kDomains + kDomain);
    DeleteTree(HKEY_CURRENT_USER, kDomains + kSuffixKey);
    EXPECT_EQ(corvane::engine::GetIeMajorVersion(), c.major);
    ASSERT_TRUE(corvane::engine::AddTrustedSites(nullptr).ok());
    if (c.domainForm) {
      EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kDomains + kDomain, L"https", 0), 2);
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDomains + kSuffixKey, 0));
    } else {
      EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kDomains + kSuffixKey + L"\\" + kLabelSubkey, L"https", 0), 2);
      EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kDomains + kSuffixKey, L"https", 0), -1);
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDomains + kDomain, 0));
    }
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kEscDomains, 0)) << "EscDomains created";
  }
  // Removal leaves the entry.
  EXPECT_TRUE(DoItem<corvane::engine::EdgeRegistrationRemovalItem>(*context_, 0).ok());
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kDomains + kSuffixKey, 0));
}

TEST_F(BrowserTest, EnhancedSecurityListsGetTheEntryBesideAnExistingDomainsList) {
  SetIeVersion(L"11.0.9600.18537", nullptr);
  // Both lists present: both get it.
  DeleteTree(HKEY_CURRENT_USER, kEscDomains);
  SetString(HKEY_CURRENT_USER, kEscDomains, L"x", nullptr);
  SetString(HKEY_CURRENT_USER, kDomains, L"x", nullptr);
  DeleteTree(HKEY_CURRENT_USER, kDomains + kDomain);
  ASSERT_TRUE(corvane::engine::AddTrustedSites(nullptr).ok());
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kEscDomains + kDomain, L"https", 0), 2);
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kDomains + kDomain, L"https", 0), 2);

  // Domains absent: only EscDomains, and Domains is not created.
  DeleteTree(HKEY_CURRENT_USER, kEscDomains);
  SetString(HKEY_CURRENT_USER, kEscDomains, L"x", nullptr);
  DeleteTree(HKEY_CURRENT_USER, kDomains);
  ASSERT_TRUE(corvane::engine::AddTrustedSites(nullptr).ok());
  EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kEscDomains + kDomain, L"https", 0), 2);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kDomains, 0));
  DeleteTree(HKEY_CURRENT_USER, kEscDomains);
}

TEST_F(BrowserTest, TheTrustedZoneGetsItsSevenValues) {
  const struct {
    const wchar_t* name;
    long long data;
  } expected[] = {{L"2201", 0}, {L"1405", 0}, {L"120B", 0}, {L"1004", 1}, {L"1001", 0}, {L"1208", 0}, {L"1200", 0}};
  // Without the zone's key: the 32-bit system writes nothing, the 64-bit one
  // creates it through the 64-bit view.
  DeleteTree(HKEY_CURRENT_USER, kZone2);
  ASSERT_TRUE(corvane::engine::AddTrustedSites(nullptr).ok());
  EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kZone2, 0), OsBits() == 64);

  SetString(HKEY_CURRENT_USER, kZone2, L"1004", nullptr);
  ASSERT_TRUE(corvane::engine::AddTrustedSites(nullptr).ok());
  for (const auto& v : expected) {
    SCOPED_TRACE(std::string(v.name, v.name + wcslen(v.name)));
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kZone2, v.name, 0), v.data);
    if (OsBits() == 64) {
      EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kZone2, v.name, kView64), v.data);
    }
  }
}

TEST_F(BrowserTest, SecureProtocolsTurnTlsOnAndSsl3OffKeepingTheRest) {
  struct Case {
    long long before;  // -1: absent; -2: a text value
    DWORD after;
  } cases[] = {{-1, 0xA80}, {0xA0, 0xA80}, {0x28, 0xA88}, {0x8, 0xA88}, {0x2A80, 0x2A80}, {0x800, 0xA80},
               {0, 0xA80},  {-2, 0xA80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ScopedRegKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSettings.c_str(), 0, KEY_ALL_ACCESS, key.Receive()), ERROR_SUCCESS);
    RegDeleteValueW(key.Get(), L"SecureProtocols");
    if (c.before >= 0) SetRegDwordForTest(key.Get(), static_cast<DWORD>(c.before));
    if (c.before == -2) RegSetValueExW(key.Get(), L"SecureProtocols", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"x"), 4);
    ASSERT_TRUE(corvane::engine::AddTrustedSites(nullptr).ok());
    EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kSettings, L"SecureProtocols", 0), c.after);
    if (OsBits() == 64) {
      EXPECT_EQ(ReadDword(HKEY_CURRENT_USER, kSettings, L"SecureProtocols", kView64), c.after);
    }
  }
}

TEST_F(BrowserTest, CompatibilityListIsCreatedThenFoundAgain) {
  DeleteTree(HKEY_CURRENT_USER, kCompatList);
  // Before version 8 nothing is done (and nothing failed).
  SetIeVersion(nullptr, L"7.0.5730.13");
  EXPECT_TRUE(corvane::engine::AddCompatViewSite(nullptr).ok());
  SetIeVersion(nullptr, nullptr);
  EXPECT_TRUE(corvane::engine::AddCompatViewSite(nullptr).ok()) << "an unreadable version counts as below 8";
  SetIeVersion(L"11.0.9600.18537", L"9.11.9600.18537");
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kCompatList, 0));

  wchar_t text[MAX_PATH] = {};
  EXPECT_EQ(corvane::Utils::GetIeVersion(text), 11);
  EXPECT_STREQ(text, L"11.0.9600.18537");

  const uint64_t before = Now();
  ASSERT_TRUE(corvane::engine::AddCompatViewSite(nullptr).ok());
  const uint64_t after = Now();
  const std::vector<uint8_t> list = UserFilter();
  const size_t n = kDomain.size();
  ASSERT_EQ(list.size(), 24 + 18 + 2 * n);
  const std::vector<uint8_t> header(list.begin(), list.begin() + 24);
  std::vector<uint8_t> expected = {0x41, 0x1F, 0, 0, 0x53, 0x08, 0xAD, 0xBA, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  const uint32_t length = static_cast<uint32_t>(12 + 18 + 2 * n);
  for (int i = 0; i < 4; ++i) expected[12 + i] = static_cast<uint8_t>(length >> (8 * i));
  EXPECT_EQ(header, expected);
  EXPECT_EQ(At32(list, 24), 12u);
  const uint64_t stamp = At32(list, 28) | static_cast<uint64_t>(At32(list, 32)) << 32;
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(At32(list, 36), 1u);
  EXPECT_EQ(list[40] | list[41] << 8, static_cast<int>(n));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(list.data() + 42), n), U16(kDomain));

  // Found the second time: nothing added.
  ASSERT_TRUE(corvane::engine::AddCompatViewSite(nullptr).ok());
  EXPECT_EQ(UserFilter(), list);

  // What a scenario checks through the probe: the header and the domain.
  std::string domainHex;
  for (wchar_t c : kDomain) {
    char unit[5];
    snprintf(unit, sizeof unit, "%02X00", static_cast<unsigned>(c));
    domainHex += unit;
  }
  const std::string key = "\"HKCU\\" + std::string(kCompatList.begin(), kCompatList.end()) + "\"";
  std::string printed;
  EXPECT_EQ(ProbeCheck("reg.present " + key + " value=UserFilter binary.prefix=411F0000-5308ADBA-01000000\n" +
                           "reg.present " + key + " value=UserFilter binary.contains=" + domainHex + "\n",
                       &printed),
            0)
      << printed;
  EXPECT_EQ(ProbeCheck("reg.present " + key + " value=UserFilter binary=411F0000\n", &printed), 1);
  EXPECT_NE(printed.find("UserFilter holds 411F0000"), std::string::npos) << printed;
  DeleteTree(HKEY_CURRENT_USER, kCompatList);
}

TEST_F(BrowserTest, CompatibilityListIsAppendedToAndASubDomainCounts) {
  SetIeVersion(L"11.0.9600.18537", nullptr);
  std::vector<uint8_t> other = corvane::compatview::NewList();
  ASSERT_TRUE(corvane::compatview::Append(other, corvane::compatview::MakeRecord(u"other.example", 5)));
  SetBinary(HKEY_CURRENT_USER, kCompatList, L"UserFilter", other);
  ASSERT_TRUE(corvane::engine::AddCompatViewSite(nullptr).ok());
  const std::vector<uint8_t> list = UserFilter();
  ASSERT_EQ(list.size(), other.size() + 18 + 2 * kDomain.size());
  EXPECT_EQ(At32(list, 8), 2u);
  EXPECT_EQ(At32(list, 20), 2u);
  EXPECT_EQ(At32(list, 12), list.size() - 12);
  EXPECT_TRUE(std::equal(other.begin() + 24, other.end(), list.begin() + 24)) << "the existing record moved";
  EXPECT_TRUE(corvane::Utils::IeCompViewExists(kDomain.c_str()));

  // A sub-domain of D already listed counts as D.
  std::vector<uint8_t> sub = corvane::compatview::NewList();
  ASSERT_TRUE(corvane::compatview::Append(sub, corvane::compatview::MakeRecord(U16(L"ebank." + kDomain), 5)));
  SetBinary(HKEY_CURRENT_USER, kCompatList, L"UserFilter", sub);
  ASSERT_TRUE(corvane::engine::AddCompatViewSite(nullptr).ok());
  EXPECT_EQ(UserFilter(), sub);
  DeleteTree(HKEY_CURRENT_USER, kCompatList);
}

TEST_F(BrowserTest, MalformedCompatibilityListsAreLeftUntouched) {
  SetIeVersion(L"11.0.9600.18537", nullptr);
  std::vector<uint8_t> good = corvane::compatview::NewList();
  ASSERT_TRUE(corvane::compatview::Append(good, corvane::compatview::MakeRecord(u"other.example", 5)));
  std::vector<uint8_t> wrongLength = good;
  wrongLength[12] = 0x7F;
  std::vector<uint8_t> countsDisagree = good;
  countsDisagree[20] = 9;
  std::vector<uint8_t> tooManyRecords = good;
  tooManyRecords[8] = tooManyRecords[20] = 200;
  const std::vector<uint8_t> cases[] = {std::vector<uint8_t>(10, 0x41), std::vector<uint8_t>(good.begin(), good.begin() + 23),
                                        wrongLength, countsDisagree, tooManyRecords, {}};
  for (const std::vector<uint8_t>& bad : cases) {
    SCOPED_TRACE(bad.size());
    SetBinary(HKEY_CURRENT_USER, kCompatList, L"UserFilter", bad);
    Log().Take();
    EXPECT_FALSE(corvane::engine::AddCompatViewSite(nullptr).ok()) << "the entry was not added";
    EXPECT_EQ(UserFilter(), bad);
    EXPECT_EQ(CountUtilsLog(Log().Take(), 2, "Utils::IeCompViewAdd()->UserFilter is malformed"), 1);
  }
  DeleteTree(HKEY_CURRENT_USER, kCompatList);
}

namespace {

std::wstring ShellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring ManifestPath() {
  return ShellFolder(OsBits() == 64 ? CSIDL_PROGRAM_FILESX86 : CSIDL_PROGRAM_FILES) +
         L"\\DRAVIKEbankTools\\DRAVIKEbankPlugin\\dravik.edge.qx.plugin-win.json";
}

const std::wstring kHost = L"SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts\\com.google.chrome.dravik.qx";
const std::wstring kExtension = L"SOFTWARE\\Microsoft\\Edge\\Extensions\\pdkhmabcfjnoleigkhdapmcbfonjlegi";
const std::wstring kUpdateUrl = L"https://edge.microsoft.com/extensionwebstorebase/v1/crx";

}  // namespace

TEST_F(BrowserTest, EdgeRegistrationGoesToTheKeysOfTheSystemsWordSize) {
  const std::wstring manifest = ManifestPath();
  SHCreateDirectoryExW(nullptr, manifest.substr(0, manifest.rfind(L'\\')).c_str(), nullptr);
  DeleteFileW(manifest.c_str());

  // No manifest: nothing is written.
  EXPECT_FALSE(DoItem<corvane::engine::EdgeRegistrationItem>(*context_, 0).ok());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kHost, 0));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kHost, 0));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kExtension, 0));

  ASSERT_TRUE(corvane::wintest::WriteFileBytes(manifest, "{\"name\": \"com.google.chrome.dravik.qx\"}"));
  ASSERT_TRUE(DoItem<corvane::engine::EdgeRegistrationItem>(*context_, 0).ok());
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kHost, L"", 0), manifest);
  if (OsBits() == 64) {
    // The Wow6432Node keys through the 64-bit view: the 32-bit view's keys.
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kHost, L"", kView32), manifest);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kExtension, L"update_url", kView32), kUpdateUrl);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kHost, kView64));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kExtension, kView64));
  } else {
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kHost, L"", 0), manifest);
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kExtension, L"update_url", 0), kUpdateUrl);
  }

  EXPECT_TRUE(DoItem<corvane::engine::EdgeRegistrationRemovalItem>(*context_, 0).ok());
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kHost, 0));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kHost, OsBits() == 64 ? kView32 : 0));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kExtension, OsBits() == 64 ? kView32 : 0));
  // Nothing left to delete: nothing to do, no failure.
  EXPECT_TRUE(DoItem<corvane::engine::EdgeRegistrationRemovalItem>(*context_, 0).ok());
  DeleteFileW(manifest.c_str());
}

TEST_F(BrowserTest, SetRegValueCreatesEveryParentInTheChosenView) {
  const std::wstring path = L"SOFTWARE\\CorvaneTest\\A\\B";
  const wchar_t text[] = L"v";
  EXPECT_TRUE(corvane::Utils::SetRegValue(HKEY_LOCAL_MACHINE, path.c_str(), L"n", REG_SZ,
                                          reinterpret_cast<const BYTE*>(text), sizeof text, 0));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, path, L"n", OsBits() == 64 ? kView32 : 0), L"v");
  const bool in64 = corvane::Utils::SetRegValue(HKEY_LOCAL_MACHINE, path.c_str(), L"m", REG_SZ,
                                                reinterpret_cast<const BYTE*>(text), sizeof text, 1);
  EXPECT_EQ(in64, OsBits() == 64) << "the 64-bit view on 32-bit Windows";
  if (OsBits() == 64) {
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, path, L"m", kView64), L"v");
  }
  EXPECT_FALSE(corvane::Utils::SetRegValue(HKEY_LOCAL_MACHINE, L"\\SOFTWARE\\x", L"n", REG_SZ,
                                           reinterpret_cast<const BYTE*>(text), sizeof text, 0))
      << "an empty parent";
  DeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaneTest", OsBits() == 64 ? kView32 : 0);
  if (OsBits() == 64) DeleteTree(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaneTest", kView64);
}

namespace {

const std::wstring kPreferencesDir = L"\\Microsoft\\Edge\\User Data\\Default";

std::string Document(const std::string& state) {
  return "{\n  \"b\" : \"t\",\n  \"extensions\" : {\n    \"settings\" : {\n"
         "      \"pdkhmabcfjnoleigkhdapmcbfonjlegi\" : { \"state\" : " +
         state + ", \"x\" : [ 1, 2 ] },\n      \"other\" : { \"state\" : 2 }\n    }\n  }\n}\n";
}

// The names in the profile folder.
std::vector<std::wstring> FolderNames(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(found.cFileName, L".") && wcscmp(found.cFileName, L"..")) names.push_back(found.cFileName);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

}  // namespace

TEST_F(BrowserTest, SecurePreferencesStateTwoBecomesZeroInACompactDocument) {
  const std::wstring dir = ShellFolder(CSIDL_LOCAL_APPDATA) + kPreferencesDir;
  const std::wstring file = dir + L"\\Secure Preferences";
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  DeleteFileW(file.c_str());
  EXPECT_TRUE(DoItem<corvane::engine::EdgeProfileItem>(*context_, 0).ok()) << "a missing file is no failure";
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::SetChromeFile()->\"Secure Preferences\" File does not exist."), 1);

  ASSERT_TRUE(corvane::wintest::WriteFileBytes(file, Document("2")));
  EXPECT_TRUE(DoItem<corvane::engine::EdgeProfileItem>(*context_, 0).ok());
  EXPECT_EQ(corvane::wintest::ReadFileBytes(file),
            "{\"b\":\"t\",\"extensions\":{\"settings\":{\"other\":{\"state\":2},"
            "\"pdkhmabcfjnoleigkhdapmcbfonjlegi\":{\"state\":0,\"x\":[1,2]}}}}\r\n");
  const auto records = Log().Take();
  EXPECT_EQ(CountLog(records, 1, "nState = 2"), 1);
  EXPECT_EQ(CountLog(records, 1, "Change state 2 to 0."), 1);
  EXPECT_EQ(FolderNames(dir), std::vector<std::wstring>{L"Secure Preferences"}) << "a temporary file was left";
  DeleteFileW(file.c_str());
}

TEST_F(BrowserTest, SecurePreferencesLeftAsTheyAreUnlessStateIsTwo) {
  const std::wstring dir = ShellFolder(CSIDL_LOCAL_APPDATA) + kPreferencesDir;
  const std::wstring file = dir + L"\\Secure Preferences";
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  struct Case {
    std::string text;
    const char* logged;
  } cases[] = {
      {Document("1"), "nState = 1"},
      {Document("\"2\""), "nState = -1"},
      {Document("2").substr(0, 60), "reader.parse false"},
      {"", "reader.parse false"},
      {std::string(5000, '[') + std::string(5000, ']'), "reader.parse false"},
      {"[1, 2]", "root[TYPE_EXTENSIONS] not found."},
      {"{\"extensions\": {\"x\": 1}}", "extension[TYPE_SETTINGS] not found."},
      {"{\"extensions\": {\"settings\": {\"other\": {}}}}", "setting[CHROME_EXTENSIONS_ID_WITH_MARK] not found."},
      {"{\"extensions\": {\"settings\": {\"pdkhmabcfjnoleigkhdapmcbfonjlegi\": {\"state\": null}}}}",
       "ExtensionId[TYPE_STATE] not found."},
      {"{\"extensions\": {\"settings\": {\"pdkhmabcfjnoleigkhdapmcbfonjlegi\": 7}}}", "ExtensionId[TYPE_STATE] not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    ASSERT_TRUE(corvane::wintest::WriteFileBytes(file, c.text));
    Log().Take();
    EXPECT_TRUE(DoItem<corvane::engine::EdgeProfileItem>(*context_, 0).ok());
    EXPECT_EQ(corvane::wintest::ReadFileBytes(file), c.text);
    EXPECT_EQ(CountLog(Log().Take(), 1, c.logged), 1);
  }

  // A file that cannot be replaced (held open without delete sharing) stays
  // whole, and no temporary file is left beside it.
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(file, Document("2")));
  {
    corvane::ScopedFileHandle held(
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    Log().Take();
    EXPECT_FALSE(DoItem<corvane::engine::EdgeProfileItem>(*context_, 0).ok()) << "not rewritten";
  }
  EXPECT_EQ(corvane::wintest::ReadFileBytes(file), Document("2"));
  EXPECT_EQ(CountLog(Log().Take(), 2, "\"Secure Preferences\" not rewritten"), 1);
  EXPECT_EQ(FolderNames(dir), std::vector<std::wstring>{L"Secure Preferences"});
  DeleteFileW(file.c_str());
}

namespace {

// Points the user's "Local AppData" shell folder (HKCU, which every program
// of the user may write) at `folder` for the test's duration.
class LocalAppDataPointedAt {
 public:
  explicit LocalAppDataPointedAt(const std::wstring& folder) {
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
    DWORD size = static_cast<DWORD>(saved_.size());
    had_ = RegQueryValueExW(key_, L"Local AppData", nullptr, &type_, saved_.data(), &size) == ERROR_SUCCESS;
    savedSize_ = size;
    RegSetValueExW(key_, L"Local AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  }
  ~LocalAppDataPointedAt() {
    if (had_)
      RegSetValueExW(key_, L"Local AppData", 0, type_, saved_.data(), savedSize_);
    else
      RegDeleteValueW(key_, L"Local AppData");
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key_ = nullptr;
  std::vector<BYTE> saved_ = std::vector<BYTE>(2048);
  DWORD savedSize_ = 0, type_ = REG_EXPAND_SZ;
  bool had_ = false;
};

}  // namespace

TEST_F(BrowserTest, SecurePreferencesOutsideTheUsersProfileOrBehindALinkAreLeftAlone) {
  // The user's programs point "Local AppData" at another user's profile (or
  // at a link to it): the elevated step must not rewrite that profile.
  const std::wstring other = L"C:\\users\\Public\\CorvaneOtherUser\\AppData\\Local";
  const std::wstring linkTarget = L"C:\\users\\Public\\CorvaneLinkedProfile";
  const std::wstring profileLink = ShellFolder(CSIDL_PROFILE) + L"\\CorvaneLinkedAppData";
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, (other + kPreferencesDir).c_str(), nullptr), ERROR_SUCCESS);
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, (linkTarget + kPreferencesDir).c_str(), nullptr), ERROR_SUCCESS);
  RemoveDirectoryW(profileLink.c_str());
  const bool linked = corvane::wintest::MakeDirectoryLink(profileLink, linkTarget);
  struct Case {
    std::wstring localAppData, file;
  } cases[] = {
      {other, other + kPreferencesDir + L"\\Secure Preferences"},
      {profileLink, linkTarget + kPreferencesDir + L"\\Secure Preferences"},
  };
  for (const Case& c : cases) {
    if (c.localAppData == profileLink && !linked) continue;
    SCOPED_TRACE(std::string(c.localAppData.begin(), c.localAppData.end()));
    ASSERT_TRUE(corvane::wintest::WriteFileBytes(c.file, Document("2")));
    {
      LocalAppDataPointedAt pointed(c.localAppData);
      ASSERT_EQ(ShellFolder(CSIDL_LOCAL_APPDATA), c.localAppData) << "the shell folder did not move";
      Log().Take();
      EXPECT_TRUE(DoItem<corvane::engine::EdgeProfileItem>(*context_, 0).ok());
    }
    EXPECT_EQ(corvane::wintest::ReadFileBytes(c.file), Document("2"));
    EXPECT_EQ(CountLog(Log().Take(), 3,
                       "CPackageExecutor::SetChromeFile()->\"Secure Preferences\" lies outside the user's profile or "
                       "behind a link, not rewritten"),
              1);
    DeleteFileW(c.file.c_str());
  }
  RemoveDirectoryW(profileLink.c_str());
  if (!linked) GTEST_SKIP() << "no directory links here (the profile outside was checked)";
}

TEST_F(BrowserTest, APreferencesFileTooLargeToReadEndsTheStepNotTheSequence) {
  const std::wstring dir = ShellFolder(CSIDL_LOCAL_APPDATA) + kPreferencesDir;
  const std::wstring file = dir + L"\\Secure Preferences";
  SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  {
    // 16 MiB and one byte: more than any profile file, not read at all.
    corvane::ScopedFileHandle big(
        CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(big);
    LARGE_INTEGER size{};
    size.QuadPart = 16LL * 1024 * 1024 + 1;
    ASSERT_TRUE(SetFilePointerEx(big.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(big.Get()));
  }
  Log().Take();
  EXPECT_TRUE(DoItem<corvane::engine::EdgeProfileItem>(*context_, 0).ok());
  EXPECT_EQ(CountLog(Log().Take(), 1, "open file failed."), 1);
  DeleteFileW(file.c_str());
}
