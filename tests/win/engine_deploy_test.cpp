// File deployment on the demo package: every entry extracted with its version
// rules, the COM add-ins registered by the regsvr32 of their word size and
// unregistered again, the uninstaller copy with its rules for files in use,
// and removal that never leaves the program-files folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "util/RelativePath.h"
#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/Utils.h"

using namespace enginetest;
using corvane::CInstallFileInfo;
using corvane::wintest::FromArgument;
using corvane::wintest::ReadFileBytes;

namespace {

const std::wstring kAddInClass = L"CLSID\\{6F1E2A53-8C4D-4B7E-9A21-3D5C7B9E0F14}\\InprocServer32";
// Fixture files live here, on the Windows drive (never under the Windows
// directory's TEMP, which one test takes away for a moment).
const std::wstring kScratch = L"C:\\Corvane Deploy Test\\";

std::wstring WindowsDir() {
  wchar_t dir[MAX_PATH] = {};
  GetWindowsDirectoryW(dir, MAX_PATH);
  return dir;
}

std::string Narrow(const std::wstring& text) { return corvane::ToLogText(text); }

// The folders regsvr32 is started from, as the system names them: the
// 32-bit one (SysWOW64 on 64-bit Windows) and the native one.
std::wstring Regsvr32Folder(bool native) {
  wchar_t dir[MAX_PATH] = {};
  if (native || !GetSystemWow64DirectoryW(dir, MAX_PATH)) GetSystemDirectoryW(dir, MAX_PATH);
  return dir;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring VersionOf(const std::wstring& path) {
  wchar_t version[64] = {};
  return corvane::GetFileVersion(path.c_str(), version, 64) ? version : L"<none>";
}

bool AppendBytes(const std::wstring& path, const std::string& bytes) {
  corvane::ScopedFileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Records of the utilities (RegisterFile) whose text contains `part`.
int CountUtilsLog(const std::vector<corvane::LogRecord>& records, int level, const std::string& part) {
  int n = 0;
  for (const corvane::LogRecord& r : records)
    if (r.level == level && r.source == ".\\Utils" && r.text.find(part) != std::string::npos) ++n;
  return n;
}

std::string Dump(const std::vector<corvane::LogRecord>& records) {
  std::string out;
  for (const corvane::LogRecord& r : records) out += std::to_string(r.level) + " " + r.source + " " + r.text + "\n";
  return out;
}

class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetFiles(files_));
    corvane::CreateDirectoryPath(kScratch.c_str());
    Log().Take();
  }
  void TearDown() override {
    UseTable();
    EXPECT_TRUE(observer_.seen.empty()) << "a single step reports no progress";
  }

  // The entry whose destination ends with `leaf`.
  const CInstallFileInfo& Entry(const std::wstring& leaf) {
    for (const CInstallFileInfo& f : files_) {
      const std::wstring dest = f.dest.GetWide();
      if (dest.size() >= leaf.size() && _wcsicmp(dest.c_str() + dest.size() - leaf.size(), leaf.c_str()) == 0) return f;
    }
    ADD_FAILURE() << "no entry for " << Narrow(leaf);
    static CInstallFileInfo none;
    return none;
  }

  // The test sees System32 as the engine does during its steps.
  corvane::ScopedWow64FsRedirectionOff native_;
  std::vector<CInstallFileInfo> files_;
  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);

  // One entry or one copy as a successful run makes it: journaled, then
  // committed (what was set aside goes, now or at the restart). 1 on success.
  int DeployOne(const CInstallFileInfo& entry) {
    corvane::engine::Journal journal;
    const bool ok = corvane::engine::DeployEntry(*context_, journal, entry, nullptr).ok();
    journal.Commit();
    return ok ? 1 : 0;
  }
  int RemoveOne(const CInstallFileInfo& entry) { return corvane::engine::RemoveEntry(*context_, entry).ok() ? 1 : 0; }
  int CopyOne(const std::wstring& src, const std::wstring& dest) {
    corvane::engine::Journal journal;
    const bool ok = corvane::engine::CopyVersionedFile(*context_, journal, src, dest).ok();
    journal.Commit();
    return ok ? 1 : 0;
  }
};

std::wstring OwnProgram() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return self;
}

}  // namespace

TEST_F(DeployTest, TheDemoPackageIsDeployedRegisteredAndRemoved) {
  const bool os64 = OsBits() == 64;
  const CInstallFileInfo& addIn32 = Entry(L"\\dravik_qxusbkey.dll");
  const CInstallFileInfo& addIn64 = Entry(L"\\dravik_qxusbkey_64.dll");
  CInstallFileInfo uninstall;
  ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetUninstall(uninstall));

  ASSERT_TRUE(DoItem<corvane::engine::DeployItem>(*context_, 0).ok()) << Dump(Log().Take());
  for (const CInstallFileInfo& f : files_) {
    EXPECT_EQ(Exists(f.dest.GetWide()), !f.is64Bit || os64) << Narrow(f.dest.GetWide());
  }
  EXPECT_EQ(ReadFileBytes(uninstall.dest.GetWide()), ReadFileBytes(OwnProgram())) << "the installer is the uninstaller";
  EXPECT_FALSE(context_->needReboot);

  // Each add-in registered by the regsvr32 of its word size, into its view.
  std::vector<corvane::LogRecord> log = Log().Take();
  const std::wstring wow = Regsvr32Folder(!os64);
  EXPECT_EQ(CountUtilsLog(log, 1, "CPackageExecutor::RegisterFile(), Create process, command line: " +
                                      Narrow(wow + L"\\regsvr32.exe /s \"" + addIn32.dest.GetWide() + L"\"") + "."),
            1)
      << Dump(log);
  EXPECT_EQ(CountUtilsLog(log, 1, "CPackageExecutor::RegisterFile->register result code: 0,"), os64 ? 2 : 1);
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kAddInClass, nullptr, kView32), addIn32.dest.GetWide());
  if (os64) {
    EXPECT_EQ(CountUtilsLog(log, 1, "CPackageExecutor::RegisterFile(), Create process, command line: " +
                                        Narrow(Regsvr32Folder(true) + L"\\regsvr32.exe /s \"" +
                                               addIn64.dest.GetWide() + L"\"") + "."),
              1);
    EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kAddInClass, nullptr, kView64), addIn64.dest.GetWide());
  }
  // The probe sees the same, and tells a wrong server or view apart.
  const std::string clsid = "{6F1E2A53-8C4D-4B7E-9A21-3D5C7B9E0F14}";
  std::string printed;
  EXPECT_EQ(ProbeCheck("com.registered " + clsid + " view=32 \"server=" + Narrow(addIn32.dest.GetWide()) + "\"\n",
                       &printed),
            0)
      << printed;
  EXPECT_EQ(ProbeCheck("com.absent " + clsid + " view=32\n", &printed), 1) << printed;
  EXPECT_EQ(ProbeCheck("com.registered " + clsid + " view=32 server=C:\\other.dll\n", &printed), 1) << printed;
  if (os64) {
    EXPECT_EQ(ProbeCheck("com.registered " + clsid + " view=64 \"server=" + Narrow(addIn64.dest.GetWide()) +
                             "\"\n", &printed),
              0)
        << printed;
  }

  // A help file that cannot be replaced does not fail the item; any other
  // file does, and the item stops there: its way back puts the files it
  // had replaced back in place.
  const std::wstring help = Entry(L"\\SelmontKeyHelp.chm").dest.GetWide();
  const std::wstring logo = Entry(L"\\Res\\Logo.png").dest.GetWide();
  const std::wstring last = files_.back().dest.GetWide();
  {
    HelperProcess holder;
    ASSERT_TRUE(holder.Start(HelperProgram(), L"--hold", help));
    EXPECT_TRUE(DoItem<corvane::engine::DeployItem>(*context_, 0).ok());
    EXPECT_EQ(CountLog(Log().Take(), 3, "CPackageExecutor::DeployFile()->Failed to extract file: \\PackageFiles\\"
                                        "ProgramFiles(x86)\\DRAVIKEbankTools\\Selmont\\Help\\SelmontKeyHelp.chm"),
              1);
  }
  {
    HelperProcess holder;
    ASSERT_TRUE(holder.Start(HelperProgram(), L"--hold", logo));
    ASSERT_TRUE(DeleteFileW(last.c_str()));
    const std::string before = ReadFileBytes(files_.front().dest.GetWide());
    corvane::engine::DeployItem item(0);
    const corvane::engine::Status status = item.Do(*context_);
    EXPECT_FALSE(status.ok());
    EXPECT_NE(status.what().find("Logo.png"), std::string::npos) << status.Describe();
    EXPECT_FALSE(Exists(last)) << "the item went on after a failure";
    EXPECT_EQ(CountLog(Log().Take(), 3, "CPackageExecutor::DeployFile()->Failed to extract file:"), 1);
    EXPECT_TRUE(item.Undo(*context_).ok());
    EXPECT_EQ(ReadFileBytes(files_.front().dest.GetWide()), before) << "the file it replaced is back";
  }
  ASSERT_TRUE(DoItem<corvane::engine::DeployItem>(*context_, 0).ok()) << Dump(Log().Take());
  Log().Take();

  ASSERT_TRUE(DoItem<corvane::engine::UndeployItem>(*context_, 0).ok()) << Dump(Log().Take());
  for (const CInstallFileInfo& f : files_) {
    EXPECT_EQ(Exists(f.dest.GetWide()), f.share && (!f.is64Bit || os64)) << Narrow(f.dest.GetWide());
  }
  EXPECT_FALSE(Exists(uninstall.dest.GetWide()));
  // The root went whole, the shared folders because they were left empty.
  EXPECT_FALSE(Exists(engine_.programFilesDir + L"DRAVIKEbankTools"));
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kAddInClass, nullptr, kView32), L"<missing>");
  EXPECT_EQ(ReadString(HKEY_CLASSES_ROOT, kAddInClass, nullptr, kView64), L"<missing>");
  EXPECT_EQ(ProbeCheck("com.absent " + clsid + " view=32\ncom.absent " + clsid + " view=64\n", &printed), 0)
      << printed;
  log = Log().Take();
  EXPECT_EQ(CountUtilsLog(log, 1, "command line: " + Narrow(wow + L"\\regsvr32.exe /u  /s \"" +
                                                             addIn32.dest.GetWide() + L"\"") + "."),
            1)
      << Dump(log);
  EXPECT_EQ(CountLog(log, 1, "delete file: " + Narrow(uninstall.dest.GetWide())), 1);
  EXPECT_EQ(CountLog(log, 1, "delete dir: " + Narrow(engine_.programFilesDir) + "DRAVIKEbankTools\\Selmont\\"), 1);

  // The shared library is never removed; the test takes it away.
  for (const CInstallFileInfo& f : files_)
    if (f.share) DeleteFileW(f.dest.GetWide());
}

TEST_F(DeployTest, VersionRulesAndEqualVersionNoCopyReachTheExtraction) {
  const std::wstring newer = FromArgument(CORVANE_ENGINE_NEWER_DLL);
  const std::wstring older = FromArgument(CORVANE_ENGINE_OLDER_DLL);
  struct Case {
    const wchar_t* leaf;
    const wchar_t* packaged;  // the package's version
    bool keepEqual;           // equalVersionNoCopy
  } cases[] = {{L"System32(x86)\\dravikcomm.dll", L"3.0.0.7", true},
               {L"System32(x86)\\dravikcsps.dll", L"5.3.0.12", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.leaf));
    const CInstallFileInfo* found = nullptr;
    for (const CInstallFileInfo& f : files_)
      if (std::wstring(f.src.GetWide()).find(c.leaf) != std::wstring::npos) found = &f;
    ASSERT_NE(found, nullptr);
    const std::wstring dest = found->dest.GetWide();
    ASSERT_EQ(found->equalVersionNoCopy, c.keepEqual);

    ASSERT_TRUE(CopyFileW(newer.c_str(), dest.c_str(), FALSE));
    EXPECT_EQ(DeployOne(*found), 1);
    EXPECT_EQ(VersionOf(dest), L"99.0.0.1") << "a newer installed file stays";

    ASSERT_TRUE(CopyFileW(older.c_str(), dest.c_str(), FALSE));
    EXPECT_EQ(DeployOne(*found), 1);
    EXPECT_EQ(VersionOf(dest), c.packaged) << "an older installed file is replaced";

    // The same version with a mark behind it: kept only with equalVersionNoCopy.
    ASSERT_TRUE(AppendBytes(dest, "installed-copy"));
    const std::string marked = ReadFileBytes(dest);
    EXPECT_EQ(DeployOne(*found), 1);
    EXPECT_EQ(ReadFileBytes(dest) == marked, c.keepEqual);
    DeleteFileW(dest.c_str());
  }
  EXPECT_FALSE(context_->needReboot);
}

TEST_F(DeployTest, SixtyFourBitEntriesAreSkippedOnA32BitSystem) {
  const CInstallFileInfo& x64 = Entry(L"\\Reg\\x64.reg");
  const std::wstring dest = x64.dest.GetWide();
  DeleteFileW(dest.c_str());
  EXPECT_EQ(DeployOne(x64), 1);
  EXPECT_EQ(Exists(dest), OsBits() == 64);
  // On removal too: a file of that name on a 32-bit system is left alone.
  corvane::wintest::WriteFileBytes(dest, "left alone on 32-bit Windows");
  EXPECT_EQ(RemoveOne(x64), 1);
  EXPECT_EQ(Exists(dest), OsBits() == 32);
  DeleteFileW(dest.c_str());

  if (OsBits() == 32) {
    // A 64-bit server cannot be registered here: nothing is started.
    EXPECT_EQ(corvane::RegisterFile((kScratch + L"server64.dll").c_str(), true, true), 0);
    EXPECT_EQ(CountUtilsLog(Log().Take(), 1, "Create process"), 0);
  }
}

// A server that does not register fails its entry; its removal still goes on.
TEST_F(DeployTest, AServerThatFailsToRegisterFailsItsEntryButNotItsRemoval) {
  const std::wstring server = kScratch + L"failing server.dll";
  ASSERT_TRUE(CopyInto(FromArgument(CORVANE_ENGINE_FAILING_SERVER), server));
  EXPECT_EQ(corvane::RegisterFile(server.c_str(), false, true), 0);
  std::vector<corvane::LogRecord> log = Log().Take();
  EXPECT_EQ(CountUtilsLog(log, 1, "CPackageExecutor::RegisterFile->register result code: "), 1) << Dump(log);
  EXPECT_EQ(CountUtilsLog(log, 1, "register result code: 0,"), 0) << Dump(log);
  EXPECT_EQ(corvane::RegisterFile(server.c_str(), false, false), 1);

  // Through a file entry: a packaged DLL that is no COM server.
  CInstallFileInfo entry;
  for (const CInstallFileInfo& f : files_)
    if (std::wstring(f.src.GetWide()).find(L"System32(x86)\\dravikcomm.dll") != std::wstring::npos) entry = f;
  entry.dest = corvane::CCodePageString((kScratch + L"not a server.dll").c_str(), CP_ACP);
  entry.needRegister = true;
  entry.share = false;
  EXPECT_EQ(DeployOne(entry), 0);
  EXPECT_TRUE(Exists(entry.dest.GetWide()));
  EXPECT_EQ(RemoveOne(entry), 1);
  EXPECT_FALSE(Exists(entry.dest.GetWide()));

  // A regsvr32 that is still at work after 20 s fails the registration.
  SetEnvironmentVariableW(L"CORVANE_FIXTURE_REGISTER_DELAY_MS", L"24000");
  Log().Take();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(corvane::RegisterFile(server.c_str(), false, true), 0);
  const long long waited = corvane::wintest::MillisecondsSince(start);
  SetEnvironmentVariableW(L"CORVANE_FIXTURE_REGISTER_DELAY_MS", nullptr);
  EXPECT_GE(waited, 19900);
  EXPECT_LT(waited, 23500);
  log = Log().Take();
  EXPECT_EQ(CountUtilsLog(log, 1, "CPackageExecutor::RegisterFile->register result code: 259,"), 1) << Dump(log);
  // That regsvr32 ends about 24 s after its start and only then lets go of
  // its DLL; on a loaded machine later than that.
  for (int attempt = 0; attempt < 120 && !DeleteFileW(server.c_str()); ++attempt) Sleep(250);
}

TEST_F(DeployTest, Regsvr32WorksInItsOwnFolderNotInTheInstallersCurrentOne) {
  // The server's dependencies are looked for in regsvr32's current folder
  // too: the installer's may be one the user's programs write to.
  const std::wstring server = kScratch + L"failing server.dll";
  const std::wstring record = kScratch + L"regsvr32-folder.txt";
  const std::wstring userFolder = L"C:\\users\\Public\\CorvaneRegsvr32";
  ASSERT_TRUE(CopyInto(FromArgument(CORVANE_ENGINE_FAILING_SERVER), server));
  CreateDirectoryW(userFolder.c_str(), nullptr);
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(userFolder.c_str());
  SetEnvironmentVariableW(L"CORVANE_FIXTURE_FOLDER_FILE", record.c_str());
  corvane::RegisterFile(server.c_str(), false, true);
  SetEnvironmentVariableW(L"CORVANE_FIXTURE_FOLDER_FILE", nullptr);
  SetCurrentDirectoryW(previous);
  const std::string bytes = corvane::wintest::ReadFileBytes(record);
  const std::wstring folder(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  // The 32-bit regsvr32 of the system: SysWOW64 on 64-bit Windows.
  const std::wstring expected = std::wstring(windows) + (OsBits() == 64 ? L"\\SysWow64" : L"\\System32");
  EXPECT_EQ(_wcsicmp(folder.c_str(), expected.c_str()), 0) << corvane::ToLogText(folder);
  DeleteFileW(record.c_str());
  Sleep(1000);
  DeleteFileW(server.c_str());
  RemoveDirectoryW(userFolder.c_str());
}

TEST_F(DeployTest, CopyFileKeepsANewerDestinationAndReplacesTheRest) {
  const std::wstring newer = FromArgument(CORVANE_ENGINE_NEWER_DLL);
  const std::wstring older = FromArgument(CORVANE_ENGINE_OLDER_DLL);
  const std::wstring unversioned = FromArgument(CORVANE_ENGINE_UNVERSIONED_DLL);
  const std::wstring dest = kScratch + L"Uninstall.exe";
  struct Case {
    const wchar_t* name;
    std::wstring src, existing;
    bool replaced;
    const char* logged;  // level and text part of the step's record
  } cases[] = {
      {L"newer installed", older, newer, false, "2 CPackageExecutor::CopyFile()->No need to copy file"},
      {L"older installed", newer, older, true, "1 CPackageExecutor::CopyFile()->Copy, "},
      {L"equal installed", older, older, true, "1 CPackageExecutor::CopyFile()->Copy, "},
      {L"no version installed", older, unversioned, true,
       "3 CPackageExecutor::CopyFile()->Failed to get version of file: "},
      {L"nothing installed", older, L"", true, "1 CPackageExecutor::CopyFile()->Copy, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    DeleteFileW(dest.c_str());
    if (!c.existing.empty()) {
      ASSERT_TRUE(CopyFileW(c.existing.c_str(), dest.c_str(), FALSE));
      ASSERT_TRUE(AppendBytes(dest, "installed-copy"));
    }
    const std::string before = ReadFileBytes(dest);
    Log().Take();
    EXPECT_EQ(CopyOne(c.src, dest), 1);
    EXPECT_EQ(ReadFileBytes(dest), c.replaced ? ReadFileBytes(c.src) : before);
    const std::string logged = c.logged;
    EXPECT_EQ(CountLog(Log().Take(), logged[0] - '0', logged.substr(2)), 1);
  }
  DeleteFileW(dest.c_str());
  EXPECT_FALSE(context_->needReboot);
}

TEST_F(DeployTest, CopyFileEndsTheProgramItReplaces) {
  const std::wstring tool = kScratch + L"Tool\\Running Tool.exe";
  ASSERT_TRUE(CopyInto(HelperProgram(), tool));
  HelperProcess running;
  ASSERT_TRUE(running.Start(tool, L"--load", L"kernel32.dll"));
  EXPECT_EQ(CopyOne(FromArgument(CORVANE_ENGINE_NEWER_DLL), tool), 1);
  EXPECT_TRUE(running.Ended(5000));
  EXPECT_EQ(CountLog(Log().Take(), 1, "CPackageExecutor::KillProcess()->Kill process, pid = " +
                                          std::to_string(running.pid()) + "."),
            1);
  EXPECT_EQ(VersionOf(tool), L"99.0.0.1");
  EXPECT_FALSE(context_->needReboot);
  DeleteFileW(tool.c_str());
}

// A loaded DLL cannot be deleted but can be moved aside; the restart then
// deletes it. The uninstaller asks for no restart of its own.
TEST_F(DeployTest, CopyFileSetsALoadedDestinationAsideAndAsksForARestart) {
  const std::wstring newer = FromArgument(CORVANE_ENGINE_NEWER_DLL);
  struct Case {
    const wchar_t* leaf;
    int reboot;
  } cases[] = {{L"loaded.dll", 1}, {L"Uninstall.exe", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.leaf));
    const std::wstring dest = kScratch + L"Loaded\\" + c.leaf;
    ASSERT_TRUE(CopyInto(FromArgument(CORVANE_ENGINE_OLDER_DLL), dest));
    HelperProcess loader;
    ASSERT_TRUE(loader.Start(HelperProgram(), L"--load", dest));
    context_->needReboot = false;
    EXPECT_EQ(CopyOne(newer, dest), 1);
    EXPECT_EQ(VersionOf(dest), L"99.0.0.1");
    EXPECT_EQ(context_->needReboot ? 1 : 0, c.reboot);
    EXPECT_FALSE(loader.Ended()) << "a DLL user is not ended";
    loader.Stop();
    DeleteFileW(dest.c_str());
  }
}

namespace {

// The Windows directory's TEMP folder, taken away for the lifetime of this
// object so that a file on the Windows drive cannot be moved there.
class TempFolderAway {
 public:
  TempFolderAway() : temp_(WindowsDir() + L"\\TEMP"), away_(WindowsDir() + L"\\TEMP.corvane-away") {
    moved_ = MoveFileW(temp_.c_str(), away_.c_str()) != 0;
  }
  ~TempFolderAway() {
    if (moved_) MoveFileW(away_.c_str(), temp_.c_str());
  }
  bool moved() const { return moved_; }

 private:
  std::wstring temp_, away_;
  bool moved_ = false;
};

std::wstring PendingRenames() {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                 L"PendingFileRenameOperations", 0, &type, &data))
    return std::wstring();
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  for (wchar_t& c : text)
    if (c == L'\0') c = L'|';
  return text;
}

}  // namespace

TEST_F(DeployTest, ADestinationInUseThatCannotBeMovedAwayWaitsBesideItForTheRestart) {
  // The file in place is set aside by a rename next to it (a backup that the
  // run's way back could use); when the run keeps its change, that file goes:
  // here it is loaded and the Windows TEMP folder is gone, so it waits under
  // its set-aside name for the next restart. An earlier leftover stays.
  const std::wstring folder = kScratch + L"Discard\\";
  const std::wstring dest = folder + L"x.dll";
  ASSERT_TRUE(CopyInto(FromArgument(CORVANE_ENGINE_OLDER_DLL), dest));
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(dest + L"_Discard_1", "an earlier leftover"));
  HelperProcess loader;
  ASSERT_TRUE(loader.Start(HelperProgram(), L"--load", dest));
  {
    TempFolderAway away;
    ASSERT_TRUE(away.moved());
    EXPECT_EQ(CopyOne(FromArgument(CORVANE_ENGINE_NEWER_DLL), dest), 1);
  }
  EXPECT_EQ(VersionOf(dest), L"99.0.0.1");
  EXPECT_EQ(ReadFileBytes(dest + L"_Discard_1"), "an earlier leftover");
  EXPECT_EQ(ReadFileBytes(folder + L"ToDelete_1.kyf"), ReadFileBytes(FromArgument(CORVANE_ENGINE_OLDER_DLL)));
  EXPECT_NE(PendingRenames().find(L"Discard\\ToDelete_1.kyf"), std::wstring::npos) << Narrow(PendingRenames());
  EXPECT_TRUE(context_->needReboot);
  loader.Stop();
  for (const wchar_t* leaf : {L"x.dll", L"x.dll_Discard_1", L"ToDelete_1.kyf"}) DeleteFileW((folder + leaf).c_str());
}

// A product DLL in use: replaced with a restart on installation, moved aside
// on removal; when it cannot even be moved aside, the removal goes on with
// the other files and fails at its end.
TEST_F(DeployTest, AProductDllInUseIsSetAsideOrFailsTheRemoval) {
  const CInstallFileInfo* csp = nullptr;
  for (const CInstallFileInfo& f : files_)
    if (std::wstring(f.src.GetWide()).find(L"System32(x86)\\dravikcsps.dll") != std::wstring::npos) csp = &f;
  ASSERT_NE(csp, nullptr);
  const std::wstring dest = csp->dest.GetWide();
  const CInstallFileInfo& manager = Entry(L"\\SelmontKeyManager.exe");
  CInstallFileInfo uninstall;
  ASSERT_TRUE(corvane::CInstallConfig::GetInstance()->GetUninstall(uninstall));

  ASSERT_EQ(DeployOne(*csp), 1);
  {
    HelperProcess user;
    ASSERT_TRUE(user.Start(HelperProgram(), L"--load", dest));
    EXPECT_EQ(DeployOne(*csp), 1);
    EXPECT_TRUE(context_->needReboot) << "the loaded copy goes at the next restart";
    EXPECT_TRUE(Exists(dest));
  }
  context_->needReboot = false;

  HelperProcess user;
  ASSERT_TRUE(user.Start(HelperProgram(), L"--load", dest));
  ASSERT_EQ(DeployOne(manager), 1);
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(uninstall.dest.GetWide(), "the uninstaller"));
  {
    TempFolderAway away;
    ASSERT_TRUE(away.moved());
    const corvane::engine::Status removed = DoItem<corvane::engine::UndeployItem>(*context_, 0);
    EXPECT_FALSE(removed.ok());
    EXPECT_NE(removed.what().find("dravikcsps.dll"), std::string::npos) << removed.Describe();
  }
  EXPECT_TRUE(Exists(dest));
  EXPECT_FALSE(Exists(manager.dest.GetWide())) << "the removal went on past the file in use";
  EXPECT_FALSE(Exists(uninstall.dest.GetWide())) << "the removal went on past the file in use";

  // With the Windows TEMP folder back, the DLL in use is moved there.
  EXPECT_EQ(RemoveOne(*csp), 1);
  EXPECT_FALSE(Exists(dest));
  user.Stop();
  EXPECT_TRUE(DoItem<corvane::engine::UndeployItem>(*context_, 0).ok());
  EXPECT_TRUE(context_->needReboot) << "the DLL set aside goes only at the next restart";
}

TEST(TableDirectoryTest, OnlyTextsBelowTheBaseMayBeRemovedWhole) {
  struct Case {
    const wchar_t* text;
    bool removable;
  } cases[] = {
      {L"DRAVIKEbankTools\\Selmont", true},
      {L"DRAVIKEbankTools\\", true},
      {L"DRAVIKEbankTools/Selmont", true},
      {L"DRAVIKEbankTools\\\\Selmont", true},
      {L"Tools..Old", true},
      {L"", false},
      {L"\\", false},
      {L"\\\\", false},
      {L"/", false},
      {L"\\Windows", false},
      {L"\\\\server\\share", false},
      {L"C:\\Windows", false},
      {L"C:Windows", false},
      {L"Tools\\file.txt:stream", false},
      {L"..", false},
      {L"..\\Other", false},
      {L"DRAVIKEbankTools\\..", false},
      {L"DRAVIKEbankTools\\..\\..\\Windows", false},
      {L".", false},
      {L"DRAVIKEbankTools\\.", false},
      {L"...", false},
      {L"DRAVIKEbankTools\\. .\\", false},
      {L" ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvane::IsContainedRelativePath(c.text), c.removable) << Narrow(c.text);
  }
}

TEST_F(DeployTest, RemovalRefusesTableDirectoriesOutsideProgramFiles) {
  // Root "DRAVIKEbankTools\..", shared "..\CorvaneOutside|C:\CorvaneOutside|\|CorvaneShared".
  ASSERT_TRUE(UseTable(DataPath(L"hostile\\InstallConfig_EN.ini")));
  const std::wstring marker = engine_.programFilesDir + L"corvane-marker.txt";
  ASSERT_TRUE(corvane::wintest::WriteFileBytes(marker, "stays"));
  const std::wstring outside = engine_.programFilesDir.substr(0, 3) + L"CorvaneOutside";
  CreateDirectoryW(outside.c_str(), nullptr);
  const std::wstring shared = engine_.programFilesDir + L"CorvaneShared";
  CreateDirectoryW(shared.c_str(), nullptr);

  EXPECT_TRUE(DoItem<corvane::engine::UndeployItem>(*context_, 0).ok());
  EXPECT_TRUE(Exists(marker)) << "the program-files folder was removed";
  EXPECT_TRUE(Exists(outside)) << "a folder outside program files was removed";
  EXPECT_FALSE(Exists(shared)) << "an empty shared folder below program files goes";
  std::vector<corvane::LogRecord> log = Log().Take();
  EXPECT_EQ(CountLog(log, 3, "CPackageExecutor::UndeployFiles()->Refuse to delete dir: \"DRAVIKEbankTools\\..\"."), 1)
      << Dump(log);
  EXPECT_EQ(CountLog(log, 3, "CPackageExecutor::UndeployFiles()->Refuse to delete shared dir: "), 3) << Dump(log);
  EXPECT_EQ(CountLog(log, 1, "delete dir: "), 0);
  DeleteFileW(marker.c_str());
  RemoveDirectoryW(outside.c_str());
}
