// CPackageParser::Initialize and Finalize with the demo package linked into
// this test program as its package resource (type 256, name 164), and the
// start-up around them.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/CorvaneApp.h"
#include "support/SignedContainer.h"

#include "capturing_logger.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

using namespace corvane::wintest;

namespace {

std::wstring ExtractDir(const CPackageParser& parser) {
  wchar_t dir[MAX_PATH] = {};
  parser.GetExtractDir(dir, MAX_PATH);
  return dir;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Initialize with TMP and TEMP naming `temp`; both are restored afterwards.
bool InitializeWithTemporaryDirectory(CPackageParser& parser, const std::wstring& temp) {
  wchar_t oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  bool ok = parser.Initialize();
  SetEnvironmentVariableW(L"TMP", oldTmp);
  SetEnvironmentVariableW(L"TEMP", oldTemp);
  return ok;
}

class InitializeTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = corvane::ExchangeProcessLogger(&log_); }
  void TearDown() override { corvane::ExchangeProcessLogger(previous_); }
  corvane::CapturingLogger log_;
  corvane::ILogger* previous_ = nullptr;
};

}  // namespace

std::wstring WindowsDirectory() {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return windows;
}

TEST_F(InitializeTest, AnElevatedRunUnpacksBelowTheWindowsDirectoryAndFinalizeRemovesIt) {
  // The Wine user is an administrator: the user's temporary directory, which
  // the user's programs could turn into a link while the wizard waits, is
  // passed over with the lines of a base that failed, and one saying why.
  CPackageParser parser;
  ASSERT_TRUE(parser.Initialize());
  std::wstring dir = ExtractDir(parser);
  const std::wstring windows = WindowsDirectory() + L"\\TesselV2Package_";
  EXPECT_EQ(_wcsnicmp(dir.c_str(), windows.c_str(), windows.size()), 0)
      << "not below the Windows directory: " << std::string(dir.begin(), dir.end());
  EXPECT_EQ(dir.back(), L'\\');
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->An elevated run does not unpack into the user's temporary "
                       "directory."));
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->TEMP Failed, szTempPath = "));
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->Long TEMP Failed, szTempPath = "));
  EXPECT_FALSE(log_.Saw("windir Failed"));
  for (const wchar_t* name : {L"CombineFile.combine", L"InstallConfig.xml", L"PackageFiles\\InstallConfig_EN.ini",
                              L"PackageFiles\\InstallConfig_Common.ini"})
    EXPECT_TRUE(Exists(dir + name));
  EXPECT_EQ(parser.GetInstallCfgFile(2052, 0), 1);
  DWORD lang = 0;
  EXPECT_EQ(parser.GetLanguageId(&lang), 1);
  EXPECT_EQ(lang, 2052u);
  EXPECT_EQ(parser.Finalize(), 1);
  EXPECT_FALSE(Exists(dir));
}

TEST_F(InitializeTest, ATemporaryDirectoryThatCannotHoldItFallsBackToWindows) {
  // TMP names a folder below a file: neither it nor its long form can hold
  // the working directory, so the Windows directory does.
  std::wstring blocker = TempPath(L"corvane-init-blocker");
  ASSERT_TRUE(WriteFileBytes(blocker, "a file"));
  CPackageParser parser;
  ASSERT_TRUE(InitializeWithTemporaryDirectory(parser, blocker + L"\\below\\"));
  std::wstring dir = ExtractDir(parser);
  EXPECT_EQ(dir.compare(0, WindowsDirectory().size(), WindowsDirectory()), 0)
      << "working directory outside the Windows directory";
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->TEMP Failed, szTempPath = "));
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->Long TEMP Failed, szTempPath = "));
  EXPECT_FALSE(log_.Saw("windir Failed"));
  EXPECT_TRUE(Exists(dir + L"CombineFile.combine"));
  parser.Finalize();
  EXPECT_FALSE(Exists(dir));
  DeleteFileW(blocker.c_str());
}

TEST_F(InitializeTest, TheWorkingDirectoryIsPrivateAndItsContainerHeld) {
  CPackageParser parser;
  ASSERT_TRUE(parser.Initialize());
  std::wstring dir = ExtractDir(parser);

  // Nobody but administrators and the system may use it: its DACL names no
  // other group, nothing is inherited from the user's temporary directory
  // (where everybody may read). Wine keeps no DACLs of its own: it turns the
  // one given into the owner's mode bits and shows those as the owner (the
  // Wine user) and SYSTEM; a folder made with the default security shows
  // Everyone as well.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  std::wstring self;
  {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE buffer[256];
    DWORD got = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &got));
    CloseHandle(token);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid));
    self = sid;
    LocalFree(sid);
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    wchar_t* sid = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(&ace->SidStart, &sid));
    std::wstring trustee = sid;
    LocalFree(sid);
    EXPECT_TRUE(trustee == L"S-1-5-18" || trustee == L"S-1-5-32-544" || trustee == self)
        << "access for " << std::string(trustee.begin(), trustee.end());
  }
  LocalFree(descriptor);

  // The container stays open: nobody can write, rename or delete it, and
  // extraction reads through the open handle.
  std::wstring container = dir + L"CombineFile.combine";
  HANDLE writer = CreateFileW(container.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(DeleteFileW(container.c_str()));
  EXPECT_FALSE(MoveFileW(container.c_str(), (dir + L"moved.combine").c_str()));
  std::wstring out = TempPath(L"corvane-init-held\\InstallConfig.xml");
  int reboot = 0;
  EXPECT_TRUE(parser.ExtractFile(L"\\PackageFiles\\InstallConfig.xml", out.c_str(), 0, &reboot));
  EXPECT_TRUE(Exists(out));
  DeleteDirectoryTree(TempPath(L"corvane-init-held").c_str());

  // Finalize lets go of it and removes everything.
  EXPECT_EQ(parser.Finalize(), 1);
  EXPECT_FALSE(Exists(dir));
}

TEST_F(InitializeTest, AnExistingFolderIsNeverTakenAsTheWorkingDirectory) {
  std::wstring base = TempPath(L"");
  std::wstring planted = base + L"TesselV2Package_0BADF00D";
  ASSERT_TRUE(CreateDirectoryW(planted.c_str(), nullptr));
  CPackageParser parser;
  EXPECT_FALSE(parser.CreateTempDirectoryPath(L"TesselV2Package_0BADF00D", base.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(log_.Saw("CPackageParser::CreateTempDirectoryPath()->Directory exists already"));
  RemoveDirectoryW(planted.c_str());
}

TEST_F(InitializeTest, ATemporaryPathTooLongForItsBufferIsSkipped) {
  // A TMP of 260 characters or more does not fit: the query fails, and the
  // working directory must not land at the drive's root.
  std::wstring longTemp = L"C:\\" + std::wstring(270, L'x') + L"\\";
  CPackageParser parser;
  ASSERT_TRUE(InitializeWithTemporaryDirectory(parser, longTemp));
  std::wstring dir = ExtractDir(parser);
  EXPECT_EQ(dir.compare(0, WindowsDirectory().size(), WindowsDirectory()), 0)
      << "working directory at " << std::string(dir.begin(), dir.end());
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->TEMP Failed"));
  parser.Finalize();
  EXPECT_FALSE(Exists(dir));
}

TEST_F(InitializeTest, TheLanguageMarkerIsNeverWrittenThroughALink) {
  ASSERT_EQ(corvane::CryptoStartup(), 0u);  // the tables' signature check (the CSP name names the marker)
  CPackageParser parser;
  ASSERT_TRUE(parser.Initialize());
  // "Q&X CSP for DRAVIK V5" in hexadecimal.
  std::wstring marker = TempPath(L"5126582043535020666F722044524156494B205635.bin");
  std::wstring victim = TempPath(L"corvane-marker-victim.txt");
  DeleteFileW(marker.c_str());
  ASSERT_TRUE(WriteFileBytes(victim, "somebody else's file"));
  ASSERT_TRUE(CreateHardLinkW(marker.c_str(), victim.c_str(), nullptr));
  EXPECT_EQ(parser.GetInstallCfgFile(1033, 1), 1);
  EXPECT_EQ(ReadFileBytes(victim), "somebody else's file");
  EXPECT_TRUE(log_.Saw("Refused to write the language file"));

  // A plain file of its own is written: 512 bytes, the LANGID first.
  DeleteFileW(marker.c_str());
  DeleteFileW(victim.c_str());
  ASSERT_TRUE(WriteFileBytes(marker, std::string(600, 'x')));
  EXPECT_EQ(parser.GetInstallCfgFile(1049, 1), 1);
  std::string bytes = ReadFileBytes(marker);
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x19\x04\0\0", 4));
  EXPECT_EQ(bytes.find_first_not_of('\0', 4), std::string::npos);
  parser.Finalize();
}

TEST_F(InitializeTest, StartUpRemovesTheWorkingDirectoriesOfEndedRunsOnly) {
  // An elevated run puts its working directory below the system Windows
  // directory; the folders of earlier runs lie there too.
  std::wstring base;
  {
    CPackageParser first;
    ASSERT_TRUE(first.Initialize());
    const std::wstring dir = ExtractDir(first);
    base = dir.substr(0, dir.rfind(L'\\', dir.size() - 2) + 1);
    first.Finalize();
  }
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_EQ(_wcsicmp(base.c_str(), (std::wstring(windows) + L"\\").c_str()), 0);
  // What the links point at: untouched whatever happens.
  const std::wstring victim = TempPath(L"corvane-sweep-victim");
  CreateDirectoryW(victim.c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(victim + L"\\keep.txt", "somebody else's"));

  enum Kind { kPrivate, kUsers, kLink };
  struct Folder {
    const wchar_t* name;
    Kind kind;       // made as this program makes them, with a user's default security, or a link
    bool container;  // it has a CombineFile.combine
    bool held;       // which a running installer holds (read and write, shared with readers)
    bool linkInside; // a link to the victim inside it
    bool removed;
  } folders[] = {
      {L"TesselV2Package_0DEAD001", kPrivate, true, false, false, true},   // a killed run
      {L"TesselV2Package_0DEAD006", kPrivate, true, false, true, false},   // ... with a link inside (see below)
      {L"TesselV2Package_0BEEF002", kPrivate, true, true, false, false},   // a run still at work
      {L"TesselV2Package_0CAFE003", kPrivate, false, false, false, false}, // a run in its first moments
      {L"TesselV2Package_Notes", kPrivate, true, false, false, false},     // not a name of ours
      {L"TesselV2Package_0F00D004", kUsers, true, false, false, false},    // made by somebody else
      {L"TesselV2Package_0D1E5005", kLink, false, false, false, false},    // a link named like one
  };
  std::vector<corvane::ScopedFileHandle> held;
  for (const Folder& f : folders) {
    const std::wstring path = base + f.name;
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    if (f.kind == kLink) {
      ASSERT_TRUE(MakeDirectoryLink(path, victim));
      continue;
    }
    ASSERT_TRUE(f.kind == kPrivate ? corvane::FileUtils::CreatePrivateDirectory(path.c_str())
                                   : CreateDirectoryW(path.c_str(), nullptr))
        << GetLastError();
    ASSERT_TRUE(CreateDirectoryW((path + L"\\PackageFiles").c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(path + L"\\PackageFiles\\InstallConfig_EN.ini", "table"));
    if (f.linkInside) {
      ASSERT_TRUE(MakeDirectoryLink(path + L"\\PackageFiles\\planted", victim));
    }
    if (!f.container) continue;
    ASSERT_TRUE(WriteFileBytes(path + L"\\CombineFile.combine", "container"));
    if (f.held)
      held.emplace_back(CreateFileW((path + L"\\CombineFile.combine").c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  }
  ASSERT_TRUE(held.size() == 1 && held[0]);

  CPackageParser parser;
  ASSERT_TRUE(parser.Initialize());
  const std::wstring own = ExtractDir(parser);
  EXPECT_TRUE(Exists(own + L"CombineFile.combine")) << "its own working directory";
  for (const Folder& f : folders) {
    const std::wstring path = base + f.name;
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    if (!f.linkInside) {
      EXPECT_EQ(Exists(path), !f.removed);
    }
    if (!f.removed && f.kind != kLink && !f.linkInside) {
      EXPECT_TRUE(Exists(path + L"\\PackageFiles\\InstallConfig_EN.ini")) << "touched";
    }
    EXPECT_EQ(log_.Saw("CPackageParser::Initialize()->Removed " + std::string(path.begin(), path.end()) +
                       ", the working directory of an earlier run."),
              f.removed);
    EXPECT_EQ(log_.Saw("CPackageParser::Initialize()->Left " + std::string(path.begin(), path.end()) +
                       " alone: not a working directory that this program made."),
              f.kind == kUsers);
  }
  EXPECT_EQ(ReadFileBytes(victim + L"\\keep.txt"), "somebody else's") << "a link was followed";
  // The tree with a link inside: its own files went, the link's target
  // stayed. The link itself goes as a link (on Windows at once; Wine cannot
  // remove a host symbolic link through the Windows calls, so here it and
  // its folder wait for the next restart, logged so).
  const std::wstring linked = base + L"TesselV2Package_0DEAD006";
  EXPECT_FALSE(Exists(linked + L"\\CombineFile.combine"));
  EXPECT_FALSE(Exists(linked + L"\\PackageFiles\\InstallConfig_EN.ini"));
  EXPECT_TRUE(log_.Saw("CPackageParser::Initialize()->Removing " + std::string(linked.begin(), linked.end()) +
                       ", the working directory of an earlier run: what is in use goes at the next restart.") ||
              !Exists(linked));
  parser.Finalize();
  held.clear();
  for (const Folder& f : folders) {
    const std::wstring path = base + f.name;
    if (f.kind == kLink)
      RemoveDirectoryW(path.c_str());
    else
      DeleteDirectoryTree(path.c_str());
  }
  EXPECT_EQ(ReadFileBytes(victim + L"\\keep.txt"), "somebody else's");
  DeleteFileW((victim + L"\\keep.txt").c_str());
  RemoveDirectoryW(victim.c_str());
}

TEST_F(InitializeTest, TheLanguageMarkerIsNotWrittenWhenTheTemporaryDirectoryIsReachedThroughALink) {
  // The user's programs point their temporary directory (or a folder on its
  // way) elsewhere: the elevated write would land in that folder.
  ASSERT_EQ(corvane::CryptoStartup(), 0u);
  const std::wstring elsewhere = TempPath(L"corvane-marker-elsewhere");
  const std::wstring link = TempPath(L"corvane-marker-link");
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  RemoveDirectoryW(link.c_str());
  if (!MakeDirectoryLink(link, elsewhere)) GTEST_SKIP() << "no directory links here";
  const std::wstring marker = L"\\5126582043535020666F722044524156494B205635.bin";
  struct Case {
    std::wstring temp;
    bool written;
  } cases[] = {
      {link + L"\\", false},      // the folder itself is a link
      {link + L"\\.\\", false},   // ... named another way
      {elsewhere + L"\\", true},  // the real folder
  };
  CPackageParser parser;
  ASSERT_TRUE(parser.Initialize());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.temp.begin(), c.temp.end()));
    DeleteFileW((elsewhere + marker).c_str());
    log_.records.clear();
    wchar_t oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", c.temp.c_str());
    SetEnvironmentVariableW(L"TEMP", c.temp.c_str());
    EXPECT_EQ(parser.GetInstallCfgFile(1033, 1), 1);
    SetEnvironmentVariableW(L"TMP", oldTmp);
    SetEnvironmentVariableW(L"TEMP", oldTemp);
    EXPECT_EQ(Exists(elsewhere + marker), c.written);
    EXPECT_EQ(log_.Saw("the temporary directory is reached through a link."), !c.written);
  }
  parser.Finalize();
  DeleteFileW((elsewhere + marker).c_str());
  RemoveDirectoryW(link.c_str());
  RemoveDirectoryW(elsewhere.c_str());
}

namespace {

// Throws from the log call that follows unpacking: an exception in the
// middle of start-up, after the working directory was made.
class ThrowingLogger : public corvane::ILogger {
 public:
  void SetMode(const int32_t*) override {}
  void Log(int, const char*, int, const char* text) override {
    std::string line = text ? text : "";
    size_t at = line.find("szTempDirectoryName = ");
    if (at != std::string::npos) directory = line.substr(at + 22);
    if (line.find("Start-up took") != std::string::npos) throw std::runtime_error("injected");
  }
  std::string directory;
};

// Answers the start-up's message box ("Sorry, exception caught!").
DWORD WINAPI AnswerMessageBoxes(void* stop) {
  while (WaitForSingleObject(stop, 100) == WAIT_TIMEOUT) {
    if (HWND box = FindWindowW(L"#32770", L"Corvane")) PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  return 0;
}

}  // namespace

TEST(StartUp, AnExceptionStillRemovesTheWorkingDirectory) {
  CCorvaneApp app;  // starts the support library with its own logger
  ThrowingLogger thrower;
  corvane::ILogger* appLogger = corvane::ExchangeProcessLogger(&thrower);
  corvane::ScopedHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  corvane::ScopedHandle answerer(CreateThread(nullptr, 0, AnswerMessageBoxes, stop.Get(), 0, nullptr));
  BOOL result = app.InitInstance();
  SetEvent(stop.Get());
  WaitForSingleObject(answerer.Get(), 10000);
  corvane::ExchangeProcessLogger(appLogger);
  EXPECT_FALSE(result);
  ASSERT_FALSE(thrower.directory.empty()) << "start-up did not unpack";
  std::wstring dir = WindowsDirectory() + L"\\" + std::wstring(thrower.directory.begin(), thrower.directory.end());
  EXPECT_FALSE(Exists(dir)) << thrower.directory;
}
