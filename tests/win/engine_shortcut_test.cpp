// The shortcut steps under Wine: the links of each "SetShortcut" value read
// back through IShellLinkW, the sweep over every language's set when the
// language changes, the bank's folder that stays while it holds other
// entries, and folder or link texts that would reach outside their folder.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/StepSupport.h"
#include "engine_test_support.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/RelativePath.h"
#include "util/ScopedCom.h"
#include "win_test_util.h"

namespace enginetest {
namespace {

using corvane::wintest::ReadFileBytes;
using corvane::wintest::WriteFileBytes;

// The demo's English texts and targets.
constexpr wchar_t kBankFolder[] = L"Selmont Bank\\";
constexpr wchar_t kSetFolder[] = L"Selmont Bank\\Selmont Bank USB Key\\";
constexpr wchar_t kSecondFolder[] = L"Dravik\\Selmont Bank USB Key\\";
constexpr wchar_t kManagerLink[] = L"USB Key Manager.lnk";
constexpr wchar_t kUninstallLink[] = L"Uninstall Selmont Bank USB Key.lnk";
constexpr wchar_t kHelpLink[] = L"User Guide.lnk";
constexpr wchar_t kEbankLink[] = L"Selmont Bank Online Banking.lnk";
constexpr wchar_t kToolsDir[] = L"DRAVIKEbankTools\\Selmont";
// The Simplified Chinese set: 塞尔蒙特银行\塞尔蒙特银行USB Key\USB Key管理工具.lnk
constexpr wchar_t kChineseBankFolder[] = L"\u585E\u5C14\u8499\u7279\u94F6\u884C\\";
constexpr wchar_t kChineseSetFolder[] =
    L"\u585E\u5C14\u8499\u7279\u94F6\u884C\\\u585E\u5C14\u8499\u7279\u94F6\u884CUSB Key\\";
constexpr wchar_t kChineseManagerLink[] = L"USB Key\u7BA1\u7406\u5DE5\u5177.lnk";
// The Traditional Chinese first-generation folders (塞爾蒙特銀行USB Key V1).
constexpr wchar_t kTraditionalV1Folder[] = L"\u585E\u723E\u8499\u7279\u9280\u884CUSB Key V1\\";
constexpr wchar_t kTraditionalV1Second[] = L"Dravik\\\u585E\u723E\u8499\u7279\u9280\u884CUSB Key V1\\";

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::wstring SpecialFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) return std::wstring();
  return std::wstring(folder) + L"\\";
}
std::wstring Programs() { return SpecialFolder(CSIDL_COMMON_PROGRAMS); }
std::wstring Desktop() { return SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY); }

// The folder above a folder path that ends with "\".
std::wstring Parent(const std::wstring& folder) {
  std::wstring path = folder.substr(0, folder.size() - 1);
  return path.substr(0, path.rfind(L'\\') + 1);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void PlaceFile(const std::wstring& path) {
  corvane::CreateDirectoryPath(path.substr(0, path.rfind(L'\\')).c_str());
  ASSERT_TRUE(WriteFileBytes(path, "kept")) << Utf8(path);
}

void RemoveTree(const std::wstring& path) {
  if (corvane::IsDirectory(path.c_str())) DeleteDirectoryTree(path.c_str());
}

// The .lnk files directly in a folder, sorted.
std::vector<std::wstring> LinksIn(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*.lnk").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

struct Link {
  bool loaded = false;
  std::wstring target, arguments, directory, icon;
  int iconIndex = -1;
  int show = 0;
};

Link ReadLink(const std::wstring& path) {
  Link link;
  corvane::ScopedComInit com;
  corvane::ScopedComPtr<IShellLinkW> shell;
  corvane::ScopedComPtr<IPersistFile> file;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              shell.ReceiveVoid())) ||
      FAILED(shell.As(IID_IPersistFile, file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
    return link;
  link.loaded = true;
  wchar_t text[1024] = {};
  if (SUCCEEDED(shell->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) link.target = text;
  text[0] = 0;
  if (SUCCEEDED(shell->GetArguments(text, 1024))) link.arguments = text;
  text[0] = 0;
  if (SUCCEEDED(shell->GetWorkingDirectory(text, 1024))) link.directory = text;
  text[0] = 0;
  if (SUCCEEDED(shell->GetIconLocation(text, 1024, &link.iconIndex))) link.icon = text;
  shell->GetShowCmd(&link.show);
  return link;
}


class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    englishTable_ = ExtractDir() + L"PackageFiles\\InstallConfig_EN.ini";
    shippedEnglish_ = ReadFileBytes(englishTable_);
    ASSERT_FALSE(shippedEnglish_.empty());
    ASSERT_FALSE(Programs().empty());
    ASSERT_FALSE(Desktop().empty());
    ASSERT_EQ(CPackageParser::GetInstance()->GetInstallCfgFile(1033, 1), 1);
    managerTarget_ = engine_.programFilesDir + kToolsDir + L"\\SelmontKeyManager.exe";
    toolsDirectory_ = engine_.programFilesDir + kToolsDir;
    Clean();
    Log().Take();
  }
  void TearDown() override {
    WriteFileBytes(englishTable_, shippedEnglish_);
    Clean();
    // No language selected and the shipped English table active, as the
    // other engine tests expect.
    CPackageParser::GetInstance()->GetInstallCfgFile(0, 0);
    UseTable();
  }

  // Makes the package's English table the fixture `name` (shipped: empty).
  void UseEnglish(const std::wstring& name) {
    const std::string bytes = ReadFileBytes(DataPath(name + L"\\InstallConfig_EN.ini"));
    ASSERT_FALSE(bytes.empty()) << Utf8(name);
    ASSERT_TRUE(WriteFileBytes(englishTable_, bytes));
  }

  void Clean() {
    const std::wstring programs = Programs();
    for (const wchar_t* folder : {kBankFolder, kChineseBankFolder, L"Dravik\\", L"Selmont Bank USB Key V1\\",
                                  kTraditionalV1Folder, L"corvane-victim\\"})
      RemoveTree(programs + folder);
    RemoveTree(Parent(programs) + L"corvane-victim\\");
    RemoveTree(Parent(Desktop()) + L"corvane-victim\\");
    RemoveTree(L"C:\\corvane-victim\\");
    DeleteFileW((programs + L"corvane-keep.txt").c_str());
    for (const std::wstring& link : LinksIn(Desktop())) DeleteFileW((Desktop() + link).c_str());
  }

  void ExpectLink(const std::wstring& path, const std::wstring& target, const std::wstring& arguments) {
    SCOPED_TRACE(Utf8(path));
    const Link link = ReadLink(path);
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(Utf8(link.target), Utf8(target));
    EXPECT_EQ(Utf8(link.arguments), Utf8(arguments));
    EXPECT_EQ(Utf8(link.directory), Utf8(target.substr(0, target.rfind(L'\\'))));
    EXPECT_EQ(Utf8(link.icon), Utf8(target));
    EXPECT_EQ(link.iconIndex, 0);
    EXPECT_EQ(link.show, SW_SHOWNORMAL);
  }

  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
  std::wstring englishTable_;
  std::string shippedEnglish_;
  std::wstring managerTarget_;
  std::wstring toolsDirectory_;
};

TEST_F(ShortcutTest, SwitchZeroMakesOnlyTheManagerAndUninstallLinks) {
  UseEnglish(L"shortcut0");
  EXPECT_TRUE(DoItem<corvane::engine::ShortcutsItem>(*context_, 0).ok());

  const std::wstring set = Programs() + kSetFolder;
  EXPECT_EQ(LinksIn(set), (std::vector<std::wstring>{kManagerLink, kUninstallLink}));
  ExpectLink(set + kManagerLink, managerTarget_, L"");
  ExpectLink(set + kUninstallLink, engine_.programFilesDir + kToolsDir + L"\\Uninstall.exe", L"");
  EXPECT_TRUE(LinksIn(Desktop()).empty());
  EXPECT_EQ(CountLog(Log().Take(), 1, "Set Desktop shortcut"), 0);

  // The probe reads the same through its shortcut expectations.
  std::string printed;
  EXPECT_EQ(ProbeCheck("shortcut.present \"" + Utf8(set + kManagerLink) + "\" target=\"" + Utf8(managerTarget_) +
                           "\" arguments= directory=\"" + Utf8(toolsDirectory_) + "\"\n" +
                           "shortcut.absent \"" + Utf8(set + kHelpLink) + "\"\n" + "shortcut.absent \"" +
                           Utf8(Desktop() + kManagerLink) + "\"\n",
                       &printed),
            0)
      << printed;
  EXPECT_EQ(ProbeCheck("shortcut.present \"" + Utf8(set + kManagerLink) + "\" target=C:\\elsewhere.exe "
                           "arguments=OPENDRAVIKWEB\n" +
                           "shortcut.absent \"" + Utf8(set + kUninstallLink) + "\"\n" + "shortcut.present \"" +
                           Utf8(set + kHelpLink) + "\"\n",
                       &printed),
            1);
  EXPECT_NE(printed.find("points at"), std::string::npos) << printed;
  EXPECT_NE(printed.find("has arguments \"\", expected \"OPENDRAVIKWEB\""), std::string::npos) << printed;
  EXPECT_NE(printed.find("shortcut must not exist"), std::string::npos) << printed;
  EXPECT_NE(printed.find("shortcut missing"), std::string::npos) << printed;
}

TEST_F(ShortcutTest, SwitchFifteenAddsHelpWebBankingAndDesktopLinksAndRemovalTakesThemAll) {
  UseEnglish(L"shortcut15");
  EXPECT_TRUE(DoItem<corvane::engine::ShortcutsItem>(*context_, 0).ok());

  const std::wstring set = Programs() + kSetFolder;
  EXPECT_EQ(LinksIn(set), (std::vector<std::wstring>{kEbankLink, kManagerLink, kUninstallLink, kHelpLink}));
  ExpectLink(set + kManagerLink, managerTarget_, L"");
  ExpectLink(set + kHelpLink, engine_.programFilesDir + kToolsDir + L"\\Help\\SelmontKeyHelp.chm", L"");
  ExpectLink(set + kEbankLink, managerTarget_, L"OPENDRAVIKWEB");
  EXPECT_EQ(LinksIn(Desktop()), (std::vector<std::wstring>{kEbankLink, kManagerLink}));
  ExpectLink(Desktop() + kManagerLink, managerTarget_, L"");
  ExpectLink(Desktop() + kEbankLink, managerTarget_, L"OPENDRAVIKWEB");
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::SetShortcut()->Set Desktop shortcut for " +
                                          Utf8(managerTarget_) + "!"),
            1);

  EXPECT_TRUE(DoItem<corvane::engine::ShortcutsRemovalItem>(*context_, 0).ok());
  EXPECT_FALSE(Exists(Programs() + kBankFolder));
  EXPECT_FALSE(Exists(Programs() + kSecondFolder));
  EXPECT_TRUE(LinksIn(Desktop()).empty());
  const auto records = Log().Take();
  // Every language whose bank is written the same way removes the folder once more.
  EXPECT_GE(CountLog(records, 1, "delete " + Utf8(Programs() + kBankFolder) + "."), 1);
  EXPECT_EQ(CountLog(records, 2, "is not empty!"), 0);
  // The sweep put the selected language's table back.
  EXPECT_EQ(context_->Switch(L"SetShortcut", -1), 15);
  // The folders of the other languages were not there: nothing waits for a restart.
  DWORD type = 0;
  std::vector<BYTE> pending;
  if (ReadValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                L"PendingFileRenameOperations", kView64, &type, &pending)) {
    const std::wstring operations(reinterpret_cast<const wchar_t*>(pending.data()), pending.size() / sizeof(wchar_t));
    EXPECT_EQ(operations.find(Programs().substr(3)), std::wstring::npos);
  }
}

TEST_F(ShortcutTest, ReinstallInAnotherLanguageRemovesThePreviousSet) {
  UseEnglish(L"shortcut15");
  ASSERT_TRUE(DoItem<corvane::engine::ShortcutsItem>(*context_, 0).ok());
  ASSERT_TRUE(Exists(Programs() + kSetFolder + kManagerLink));
  ASSERT_TRUE(Exists(Desktop() + kEbankLink));

  ASSERT_EQ(CPackageParser::GetInstance()->GetInstallCfgFile(2052, 1), 1);
  EXPECT_TRUE(DoItem<corvane::engine::ShortcutsItem>(*context_, 0).ok());

  EXPECT_FALSE(Exists(Programs() + kBankFolder));
  EXPECT_TRUE(LinksIn(Desktop()).empty()) << "the English desktop links stayed";
  const std::wstring chinese = Programs() + kChineseSetFolder;
  ASSERT_EQ(LinksIn(chinese).size(), 4u);  // manager, uninstaller, help, web banking (switch 3)
  ExpectLink(chinese + kChineseManagerLink, managerTarget_, L"");
  DWORD selected = 0;
  EXPECT_EQ(CPackageParser::GetInstance()->GetLanguageId(&selected), 1);
  EXPECT_EQ(selected, 2052u);
  EXPECT_EQ(Utf8(corvane::TableText(L"IDS_SHORT_CUT_MANAGER_TOOL")),
            Utf8(L"USB Key\u7BA1\u7406\u5DE5\u5177"));

  EXPECT_TRUE(DoItem<corvane::engine::ShortcutsRemovalItem>(*context_, 0).ok());
  EXPECT_FALSE(Exists(Programs() + kChineseBankFolder));
}

TEST_F(ShortcutTest, RemovalKeepsTheBankFolderWhileItHoldsOtherEntries) {
  ASSERT_TRUE(DoItem<corvane::engine::ShortcutsItem>(*context_, 0).ok());  // the shipped table: switch 3
  PlaceFile(Programs() + kBankFolder + L"Other Product\\readme.txt");
  // The first generation's folders: swept for Traditional Chinese only.
  PlaceFile(Programs() + kTraditionalV1Folder + L"old.lnk");
  PlaceFile(Programs() + kTraditionalV1Second + L"old.lnk");
  PlaceFile(Programs() + L"Selmont Bank USB Key V1\\old.lnk");
  Log().Take();

  EXPECT_TRUE(DoItem<corvane::engine::ShortcutsRemovalItem>(*context_, 0).ok());
  EXPECT_FALSE(Exists(Programs() + kSetFolder));
  EXPECT_FALSE(Exists(Programs() + kSecondFolder));
  EXPECT_TRUE(Exists(Programs() + kBankFolder + L"Other Product\\readme.txt"));
  EXPECT_FALSE(Exists(Programs() + kTraditionalV1Folder));
  EXPECT_FALSE(Exists(Programs() + kTraditionalV1Second));
  EXPECT_TRUE(Exists(Programs() + L"Selmont Bank USB Key V1\\old.lnk"));
  const auto records = Log().Take();
  // Once for each language that writes the bank the same way.
  EXPECT_GE(CountLog(records, 2, Utf8(Programs() + kBankFolder) + " is not empty!"), 1);
  EXPECT_EQ(CountLog(records, 2, "is not empty!"), CountLog(records, 2, Utf8(Programs() + kBankFolder)));
  EXPECT_GE(CountLog(records, 1, "delete " + Utf8(Programs() + kSetFolder) + "."), 1);
  EXPECT_EQ(CountLog(records, 3, ""), 0);
}

// A folder or link text that names something outside its folder is refused
// and logged; the rest of the set is still removed.
TEST_F(ShortcutTest, RemovalRefusesTextsThatLeaveTheirFolder) {
  const std::wstring programs = Programs();
  const std::wstring startMenu = Parent(programs);
  const struct {
    const wchar_t* table;
    std::wstring victim;       // what the text would have deleted
    std::wstring stillRemoved;  // the set's other folder
  } cases[] = {
      {L"unsafe_drive", L"C:\\corvane-victim\\keep.txt", programs + kSecondFolder},
      {L"unsafe_rooted", programs + L"corvane-victim\\keep.txt", programs + kSecondFolder},
      {L"unsafe_parent", startMenu + L"corvane-victim\\keep.txt", programs + kSecondFolder},
      {L"unsafe_nested", startMenu + L"corvane-victim\\keep.txt", programs + kSecondFolder},
      {L"unsafe_nothing", programs + L"corvane-keep.txt", programs + kSecondFolder},
      {L"unsafe_dot", programs + L"corvane-keep.txt", programs + kSecondFolder},
      {L"unsafe_second", startMenu + L"corvane-victim\\keep.txt", programs + kSetFolder},
      {L"unsafe_link", Parent(Desktop()) + L"corvane-victim\\keep.lnk", programs + kSetFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.table));
    ASSERT_TRUE(UseTable(DataPath(std::wstring(c.table) + L"\\InstallConfig_EN.ini")));
    PlaceFile(c.victim);
    PlaceFile(c.stillRemoved + L"x.lnk");
    Log().Take();

    corvane::engine::RemoveShortcutSet(*context_);
    EXPECT_TRUE(Exists(c.victim));
    EXPECT_FALSE(Exists(c.stillRemoved));
    EXPECT_EQ(CountLog(Log().Take(), 3, "Refused to delete"), 1);
    Clean();
  }
}

TEST(RelativePathTest, OnlyTextsBelowTheirFolderPass) {
  const struct {
    const wchar_t* text;
    bool contained;
  } cases[] = {
      {L"Selmont Bank\\Selmont Bank USB Key\\", true},
      {L"Dravik", true},
      {L"a/b/", true},
      {L"a\\\\b\\", true},
      {L"a\\.b\\..c\\d..\\", true},
      {nullptr, false},
      {L"", false},
      {L"\\", false},
      {L"\\\\", false},
      {L"/", false},
      {L"\\Dravik\\", false},
      {L"/Dravik", false},
      {L"\\\\server\\share\\", false},
      {L"\\\\?\\C:\\Dravik", false},
      {L"C:\\Dravik", false},
      {L"C:Dravik", false},
      {L"Dravik:stream", false},
      {L".", false},
      {L".\\", false},
      {L"..", false},
      {L"..\\Dravik", false},
      {L"Dravik\\..\\..\\", false},
      {L"Dravik/../x", false},
      {L"Dravik\\...\\", false},
      {L"Dravik\\. \\", false},
      {L" \\", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(corvane::IsContainedRelativePath(c.text), c.contained)
        << (c.text ? Utf8(c.text) : std::string("<null>"));
}

}  // namespace
}  // namespace enginetest
