// File-system helpers under Wine: creation with the prepared security,
// directory tests and walks, directory paths, WOW64 redirection.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include <string>

#include "util/FileUtils.h"
#include "util/OsUtil.h"
#include "util/OwnImage.h"
#include "util/PrivateFolder.h"
#include "util/ScopedHandle.h"
#include "util_test_support.h"

using utiltest::CapturedLog;

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Does the file's DACL hold an entry for Authenticated Users (S-1-5-11)?
bool GrantsAuthenticatedUsers(const std::wstring& path, bool& readable) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  readable = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &sd) == ERROR_SUCCESS;
  if (!readable) return false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID authenticated = nullptr;
  AllocateAndInitializeSid(&nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0, 0, 0, 0, 0, 0, 0, &authenticated);
  bool found = false;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    if (EqualSid(&ace->SidStart, authenticated)) found = true;
  }
  FreeSid(authenticated);
  LocalFree(sd);
  return found;
}

// The trustees of a folder's DACL as SID texts.
std::vector<std::wstring> Trustees(const std::wstring& path) {
  std::vector<std::wstring> out;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return {L"<unreadable>"};
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(&ace->SidStart, &sid)) {
      out.push_back(sid);
      LocalFree(sid);
    }
  }
  LocalFree(sd);
  return out;
}

std::wstring OwnUserSid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  BYTE buffer[256] = {};
  DWORD got = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got);
  CloseHandle(token);
  wchar_t* sid = nullptr;
  std::wstring out;
  if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    out = sid;
    LocalFree(sid);
  }
  return out;
}

TEST(FileUtils, AProductFolderMadeBelowADriveRootGetsAProtectedDaclOfItsOwn) {
  // A system without its program-files folder: the product's first folder
  // lands directly below C:\, whose entries let every user write there.
  const std::wstring root = L"C:\\CorvaneProductRoot" + std::to_wstring(GetCurrentProcessId());
  const std::wstring plain = L"C:\\CorvanePlainRoot" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(corvane::CreateProductDirectoryPath((root + L"\\Vendor\\Product\\").c_str()));
  EXPECT_TRUE(corvane::IsDirectory((root + L"\\Vendor\\Product").c_str()));
  ASSERT_TRUE(corvane::CreateDirectoryPath((plain + L"\\Vendor").c_str()));

  // Nobody but Administrators, SYSTEM and Users (read and execute) is
  // named. (Wine keeps no DACLs: it turns the one given into the owner's mode
  // bits and shows those as the owner and SYSTEM; a folder with the root's
  // default security shows Everyone as well, as the plain one does.)
  const std::wstring self = OwnUserSid();
  for (const std::wstring& trustee : Trustees(root))
    EXPECT_TRUE(trustee == L"S-1-5-18" || trustee == L"S-1-5-32-544" || trustee == L"S-1-5-32-545" || trustee == self)
        << "access for " << Narrow(trustee);
  const std::vector<std::wstring> defaults = Trustees(plain);
  EXPECT_NE(std::find(defaults.begin(), defaults.end(), L"S-1-1-0"), defaults.end())
      << "the default security names Everyone here: the check above could not fail";

  // An existing folder below the root is used as it is; folders deeper down
  // inherit.
  EXPECT_TRUE(corvane::CreateProductDirectoryPath((plain + L"\\Vendor").c_str()));
  utiltest::RemoveTree(root + L"\\");
  utiltest::RemoveTree(plain + L"\\");
}

TEST(FileUtils, CreatedFilesAndDirectoriesGetTheFoldersSecurityAndAnInheritableHandle) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneCreateSD");
  CapturedLog log;
  const std::wstring file = dir + L"created.txt";
  corvane::ScopedFileHandle handle(corvane::FileUtils::CreateFile_SD(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(handle);
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(handle.Get(), &flags));
  EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
  EXPECT_TRUE(log.Has(3, ".\\Utils", "FileUtils::CreateFile_SD()->sd = null")) << log.Dump();
  handle.Reset();

  const std::wstring sub = dir + L"sub";
  ASSERT_TRUE(corvane::FileUtils::CreateDirectory_SD(sub.c_str(), nullptr));
  EXPECT_TRUE(corvane::IsDirectory(sub.c_str()));
  EXPECT_TRUE(log.Has(3, ".\\Utils", "FileUtils::CreateDirectory_SD()->sd = null")) << log.Dump();

  // The prepared descriptor is not attached: no explicit entry for
  // Authenticated Users (the folder's defaults apply).
  bool readable = false;
  EXPECT_FALSE(GrantsAuthenticatedUsers(file, readable));
  EXPECT_FALSE(GrantsAuthenticatedUsers(sub, readable));

  // Existing file with CREATE_NEW: the system's error reaches the caller.
  corvane::ScopedFileHandle again(corvane::FileUtils::CreateFile_SD(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(again);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_FALSE(corvane::FileUtils::CreateDirectory_SD(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  // The caller's own attributes are used as given (here: not inheritable).
  SECURITY_ATTRIBUTES own = {sizeof own, nullptr, FALSE};
  CapturedLog quiet;
  corvane::ScopedFileHandle plain(corvane::FileUtils::CreateFile_SD((dir + L"own.txt").c_str(), GENERIC_WRITE, 0,
                                                                    &own, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(plain);
  ASSERT_TRUE(GetHandleInformation(plain.Get(), &flags));
  EXPECT_FALSE(flags & HANDLE_FLAG_INHERIT);
  EXPECT_TRUE(quiet.lines.empty()) << quiet.Dump();
  plain.Reset();
  utiltest::RemoveTree(dir);
}

TEST(Directories, IsEmptyDirectoryTable) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneEmpty");
  // dir\empty\a\b\c\       only directories
  // dir\deep\a\b\file.txt  one file three levels down
  ASSERT_TRUE(corvane::CreateDirectoryPath((dir + L"empty\\a\\b\\c").c_str()));
  ASSERT_TRUE(corvane::CreateDirectoryPath((dir + L"deep\\a\\b").c_str()));
  ASSERT_TRUE(utiltest::WriteText(dir + L"deep\\a\\b\\file.txt", "x"));

  struct Case {
    std::wstring path;
    int expected;
  };
  const Case cases[] = {
      {dir + L"empty\\", 1},
      {dir + L"deep\\", 0},
      {dir + L"deep\\a\\b\\", 0},
      {dir + L"missing\\", 1},  // cannot be listed: counts as empty
      {dir, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(corvane::IsEmptyDirectory(c.path.c_str()), c.expected) << Narrow(c.path);

  CapturedLog log;
  EXPECT_EQ(corvane::IsEmptyDirectory((dir + L"deep\\").c_str()), 0);
  EXPECT_TRUE(log.Has(1, ".\\Utils", "Enter IsEmptyDirectory(" + Narrow(dir) + "deep\\)..."));
  EXPECT_TRUE(log.Has(1, ".\\Utils", "IsEmptyDirectory()->Find directory: " + Narrow(dir) + "deep\\a\\b\\"));
  EXPECT_TRUE(log.Has(1, ".\\Utils", "IsEmptyDirectory()->Find file: " + Narrow(dir) + "deep\\a\\b\\file.txt"))
      << log.Dump();
  utiltest::RemoveTree(dir);
}

TEST(Directories, FindFilesLogsTheWholeTree) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneFind");
  ASSERT_TRUE(corvane::CreateDirectoryPath((dir + L"a\\b").c_str()));
  ASSERT_TRUE(utiltest::WriteText(dir + L"top.txt", "x"));
  ASSERT_TRUE(utiltest::WriteText(dir + L"a\\b\\low.txt", "x"));
  CapturedLog log;
  corvane::FindFiles(dir.c_str());
  const std::string d = Narrow(dir);
  for (const std::string& text :
       {"Enter FindFiles(" + d + ")...", "FindFiles()->Find file: " + d + "top.txt",
        "FindFiles()->Find directory: " + d + "a\\", "Enter FindFiles(" + d + "a\\)...",
        "FindFiles()->Find directory: " + d + "a\\b\\", "FindFiles()->Find file: " + d + "a\\b\\low.txt"})
    EXPECT_TRUE(log.Has(1, ".\\Utils", text)) << text << "\n" << log.Dump();
  EXPECT_EQ(log.lines.size(), 7u) << log.Dump();  // the six above and "Enter FindFiles(...b\)"
  utiltest::RemoveTree(dir);
}

TEST(Directories, CreateDirectoryPath) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneCreatePath");
  // Only dir exists: every level below is created.
  EXPECT_TRUE(corvane::CreateDirectoryPath((dir + L"A\\B\\C").c_str()));
  EXPECT_TRUE(corvane::IsDirectory((dir + L"A\\B").c_str()));
  EXPECT_TRUE(corvane::IsDirectory((dir + L"A\\B\\C").c_str()));
  // Again, with a trailing backslash: nothing to do, still true.
  EXPECT_TRUE(corvane::CreateDirectoryPath((dir + L"A\\B\\C\\").c_str()));
  // A drive that does not exist.
  EXPECT_FALSE(corvane::CreateDirectoryPath(L"Q:\\Corvane\\A"));
  // A file in the way.
  ASSERT_TRUE(utiltest::WriteText(dir + L"file", "x"));
  EXPECT_FALSE(corvane::CreateDirectoryPath((dir + L"file").c_str()));
  EXPECT_FALSE(corvane::CreateDirectoryPath((dir + L"file\\below").c_str()));
  EXPECT_FALSE(corvane::IsDirectory((dir + L"file").c_str()));
  EXPECT_FALSE(corvane::IsDirectory((dir + L"missing").c_str()));
  utiltest::RemoveTree(dir);
}

// ---------------------------------------------------------------------------
// WOW64 redirection: a marker file with different contents in the real
// System32 and in the 32-bit SysWOW64 tells which one a path reaches.

class Redirection : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);  // what a 32-bit program calls System32
    marker_ = std::wstring(system) + L"\\corvane_redirection_marker.txt";
    ASSERT_TRUE(utiltest::WriteText(marker_, "32-bit view"));
    if (utiltest::Arch() == "win64") {
      // Written by the test itself, with the system's own switch.
      PVOID saved = nullptr;
      ASSERT_TRUE(Wow64DisableWow64FsRedirection(&saved));
      bool written = utiltest::WriteText(marker_, "native view");
      Wow64RevertWow64FsRedirection(saved);
      ASSERT_TRUE(written);
    }
  }
  void TearDown() override {
    DeleteFileW(marker_.c_str());
    if (utiltest::Arch() == "win64") {
      PVOID saved = nullptr;
      if (Wow64DisableWow64FsRedirection(&saved)) {
        DeleteFileW(marker_.c_str());
        Wow64RevertWow64FsRedirection(saved);
      }
    }
  }
  std::string Seen() const { return utiltest::ReadText(marker_); }
  std::wstring marker_;
};

TEST_F(Redirection, SwitchOffReachesTheNativeSystemFolderAndRestores) {
  const bool wow64 = utiltest::Arch() == "win64";
  EXPECT_EQ(corvane::IsWow64(), wow64 ? 1 : 0);
  EXPECT_EQ(corvane::Is64BitOs(), wow64 ? 1 : 0);
  const std::string off = wow64 ? "native view" : "32-bit view";

  EXPECT_EQ(Seen(), "32-bit view");
  corvane::SetWow64FsRedirection(1);
  EXPECT_EQ(Seen(), off);
  corvane::SetWow64FsRedirection(0);
  EXPECT_EQ(Seen(), "32-bit view");

  // The owning switch restores on every way out of its scope.
  auto earlyReturn = [&](bool leaveEarly) -> std::string {
    corvane::ScopedWow64FsRedirectionOff scoped;
    EXPECT_EQ(scoped.active(), wow64);
    if (leaveEarly) return Seen();
    return Seen() + "!";
  };
  EXPECT_EQ(earlyReturn(true), off);
  EXPECT_EQ(Seen(), "32-bit view");
  EXPECT_EQ(earlyReturn(false), off + "!");
  EXPECT_EQ(Seen(), "32-bit view");
  {
    corvane::ScopedWow64FsRedirectionOff outer;
    {
      corvane::ScopedWow64FsRedirectionOff inner;
      EXPECT_EQ(Seen(), off);
    }
    EXPECT_EQ(Seen(), off);  // nesting keeps the outer switch-off
  }
  EXPECT_EQ(Seen(), "32-bit view");
}

}  // namespace

namespace {

// Paths reach the log in the system ANSI code page: GBK bytes under code
// page 936, "?" for each character that code page 1252 lacks.
TEST(LogTextCodePage, WalkedPathsAreLoggedInTheAnsiCodePage) {
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneLog\u8bf4\u660e");
  ASSERT_TRUE(utiltest::WriteText(dir + L"\u6587\u4ef6.txt", "x"));
  CapturedLog log;
  EXPECT_EQ(corvane::IsEmptyDirectory(dir.c_str()), 0);
  ASSERT_EQ(log.lines.size(), 2u) << log.Dump();
  const std::string& line = log.lines[1].text;
  const std::string name = GetACP() == 936 ? "\xCE\xC4\xBC\xFE.txt" : "??.txt";
  const std::string folder = GetACP() == 936 ? "CorvaneLog\xCB\xB5\xC3\xF7_" : "CorvaneLog??_";
  EXPECT_EQ(line.rfind("IsEmptyDirectory()->Find file: ", 0), 0u) << line;
  EXPECT_NE(line.find(folder), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - name.size()), name) << line;
  utiltest::RemoveTree(dir);
}

}  // namespace

TEST(OwnImage, TheProgramsOwnFileIsHeldCheckedAndCopiedFromTheHandle) {
  // An elevated installer started from the user's Downloads: the folder's
  // owner must not be able to rename the running program and put another
  // file under its name before it copies itself into the product.
  ASSERT_TRUE(corvane::HoldOwnImageFile());
  const HANDLE held = corvane::OwnImageFile();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(corvane::IsFileOfLoadedImage(held));
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const std::wstring moved = std::wstring(self) + L".moved";
  EXPECT_FALSE(MoveFileW(self, moved.c_str())) << "the running program could be renamed";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (GetFileAttributesW(moved.c_str()) != INVALID_FILE_ATTRIBUTES) MoveFileW(moved.c_str(), self);
  corvane::ScopedFileHandle writer(CreateFileW(self, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer) << "the running program could be opened for writing";

  // Another file is not the loaded one; copies come from the held handle.
  const std::wstring dir = utiltest::FreshTempDirectory(L"CorvaneOwnImage");
  ASSERT_TRUE(utiltest::WriteText(dir + L"other.exe", "not the program"));
  corvane::ScopedFileHandle other(CreateFileW((dir + L"other.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(corvane::IsFileOfLoadedImage(other.Get()));
  EXPECT_FALSE(corvane::SameBytesAsOwnImage(other.Get()));
  other.Reset();
  const std::wstring copy = dir + L"copy.exe";
  ASSERT_TRUE(corvane::WriteOwnImageTo(copy.c_str(), CREATE_NEW));
  EXPECT_FALSE(corvane::WriteOwnImageTo(copy.c_str(), CREATE_NEW)) << "CREATE_NEW over an existing file";
  EXPECT_EQ(utiltest::ReadText(copy), utiltest::ReadText(self));
  corvane::ScopedFileHandle copied(
      CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(corvane::SameBytesAsOwnImage(copied.Get()));
  EXPECT_FALSE(corvane::IsFileOfLoadedImage(copied.Get())) << "a copy is another file";
  copied.Reset();
  utiltest::RemoveTree(dir);
}

// The program's private folders: a taken name is drawn anew, a folder its
// user gives back is removed and the next base tried, an elevated run skips
// the user's temporary directory, and only the names it gives are its own.
TEST(PrivateFolder, TakenNamesAreDrawnAnewAndAFolderGivenBackMovesToTheNextBase) {
  using corvane::FolderBase;
  const std::wstring temp = corvane::FolderBasePath(FolderBase::kTemp);
  ASSERT_FALSE(temp.empty());
  ASSERT_EQ(temp.back(), L'\\');
  EXPECT_FALSE(corvane::FolderBasePath(FolderBase::kWindows).empty());

  // The first name is taken (somebody made that folder): a second one is
  // drawn, and both lie in the temporary directory.
  const std::wstring taken = corvane::PrivateFolderPath(temp, L"CorvaneTestPrivate_", 0x0BADF00D);
  EXPECT_EQ(taken, temp + L"CorvaneTestPrivate_0BADF00D");
  ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
  corvane::PrivateFolderRequest request;
  request.prefix = L"CorvaneTestPrivate_";
  request.firstNumber = 0x0BADF00D;
  std::vector<FolderBase> failed;
  request.failed = [&](FolderBase base, const std::wstring&, const std::wstring&, uint32_t) { failed.push_back(base); };
  std::wstring folder;
  uint32_t number = 0;
  ASSERT_TRUE(corvane::MakePrivateFolder(request, &folder, &number));
  EXPECT_NE(number, 0x0BADF00Du);
  EXPECT_EQ(folder, corvane::PrivateFolderPath(temp, L"CorvaneTestPrivate_", number));
  EXPECT_TRUE(corvane::IsDirectory(folder.c_str()));
  EXPECT_TRUE(failed.empty());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(taken.c_str());

  // Given back in every base: each folder is removed again, every base is
  // reported, nothing is kept. Elevated: the user's temporary directory is
  // not tried at all.
  for (bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    std::vector<std::wstring> given;
    failed.clear();
    request.elevated = elevated;
    request.use = [&](const std::wstring& made, uint32_t) {
      given.push_back(made);
      return false;
    };
    EXPECT_FALSE(corvane::MakePrivateFolder(request, &folder, &number));
    EXPECT_EQ(failed.size(), 4u);
    EXPECT_EQ(given.size(), elevated ? 2u : 4u);
    for (const std::wstring& made : given) EXPECT_FALSE(corvane::IsDirectory(made.c_str())) << Narrow(made);
    if (elevated) {
      for (const std::wstring& made : given) EXPECT_NE(made.compare(0, temp.size(), temp), 0) << Narrow(made);
    }
  }
}

TEST(PrivateFolder, OnlyTheNamesItGivesAreItsOwn) {
  const struct {
    const wchar_t* name;
    bool own;
  } cases[] = {
      {L"Uinstallation_0BADF00D", true},   {L"uinstallation_0badf00d", true}, {L"Uinstallation_0BADF00", false},
      {L"Uinstallation_0BADF00DD", false}, {L"Uinstallation_0BADF0 D", false}, {L"Uninstallation_0BADF00D", false},
      {L"Uinstallation_", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(corvane::IsPrivateFolderName(c.name, L"Uinstallation_"), c.own) << Narrow(c.name);
}
