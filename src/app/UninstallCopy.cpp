// The installed uninstaller cannot remove the folder it runs from, so it
// starts a copy of itself from a temporary place with "/UNINSTALL"; that copy
// deletes its own file when it ends.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/CorvaneApp.h"
#include "base/Log.h"
#include "base/Product.h"
#include "util/AdminCheck.h"
#include "util/CryptoRandom.h"
#include "util/ExitCodes.h"
#include "util/FileUtils.h"
#include "util/FolderTrust.h"
#include "util/LogText.h"
#include "util/OwnImage.h"
#include "util/PrivateFolder.h"
#include "util/ScopedHandle.h"
#include "util/ScopedProcessInformation.h"
#include "util/StartProgram.h"

namespace {

constexpr const char* kSource = ".\\Corvane";
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::kLogWarning;

// Opens the copy so that nobody can change, rename or delete it until the
// handle is closed, and checks that it is still an exact copy of this
// program's own file as held since start-up: the copy is about to run
// elevated.
corvane::ScopedFileHandle LockVerifiedCopy(const wchar_t* copy) {
  corvane::ScopedFileHandle locked(
      ::CreateFileW(copy, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (locked && !corvane::SameBytesAsOwnImage(locked.Get())) locked.Reset();
  return locked;
}

// Where the open copy lies as the file system resolves it now, without the
// junctions or links of the path it was created by (those could be pointed
// elsewhere before the shell opens the path again; the real folders on the
// way cannot be renamed while the copy is open). Systems before Vista lack
// the query: the path stays as it was.
std::wstring ResolvedPath(HANDLE file, const std::wstring& path) {
  std::wstring resolved;
  return corvane::ResolvedPathOf(file, &resolved) && resolved.size() < MAX_PATH ? resolved : path;
}

// The folder of an uninstallation copy placed by RunUninstallationCopy:
// "<base>\Uinstallation_X\Uinstallation_X.exe" gives "<base>\Uinstallation_X";
// any other path gives nothing.
std::wstring OwnCopyFolder(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  if (slash == std::wstring::npos || slash == 0) return std::wstring();
  std::wstring file = path.substr(slash + 1), folder = path.substr(0, slash);
  size_t parentSlash = folder.rfind(L'\\');
  if (parentSlash == std::wstring::npos) return std::wstring();
  std::wstring folderName = folder.substr(parentSlash + 1);
  if (!corvane::IsPrivateFolderName(folderName, corvane::kUninstallCopyPrefix)) return std::wstring();
  if (_wcsicmp(file.c_str(), (folderName + L".exe").c_str()) != 0) return std::wstring();
  return folder;
}

// Whether this program runs as an uninstallation copy that a run of this
// program placed (RunUninstallationCopy): its file, as the handle held since
// start-up resolves it, is "<base>\Uinstallation_X\Uinstallation_X.exe" with
// <base> the system Windows directory or the common application-data folder,
// no folder on that path is a link, and the copy's folder is one this
// program made (Administrators' or SYSTEM's, closed to everybody else). Only
// such a file, in such a folder, is deleted by path after the program ends:
// anywhere else the folder may be the user's, who could turn it into a link
// to make this elevated deletion hit another file. `why` says what failed.
bool RunsAsOwnCopy(std::wstring* self, std::wstring* folder, const char** why) {
  const HANDLE own = corvane::OwnImageFile();
  if (own == INVALID_HANDLE_VALUE) {
    *why = "the program's own file is not held";
    return false;
  }
  if (!corvane::ResolvedPathOf(own, self) || self->size() >= MAX_PATH) {
    *why = "the program's own file cannot be located";
    return false;
  }
  *folder = OwnCopyFolder(*self);
  if (folder->empty()) {
    *why = "it is no uninstallation copy in a folder of its own";
    return false;
  }
  const std::wstring windows = corvane::FolderBasePath(corvane::FolderBase::kWindows);
  const std::wstring programData = corvane::FolderBasePath(corvane::FolderBase::kProgramData);
  const std::wstring base = corvane::FolderOf(*folder);
  const bool placedBase = (!windows.empty() && _wcsicmp(base.c_str(), windows.c_str()) == 0) ||
                          (!programData.empty() && _wcsicmp(base.c_str(), programData.c_str()) == 0);
  if (!placedBase) {
    *why = "its folder lies neither in the Windows directory nor in the common application-data folder";
    return false;
  }
  if (corvane::PathHasReparsePoint(*self)) {
    *why = "its path holds a link";
    return false;
  }
  if (!corvane::IsTrustedPrivateFolder(*folder)) {
    *why = "its folder is not one that this program made";
    return false;
  }
  return true;
}

}  // namespace

std::wstring SelfDeleteCommandLine(const std::wstring& shell, const std::wstring& file, const std::wstring& folder) {
  // No text may reach the command processor that it would read as more
  // than a name: "%" expands variables, the others end or redirect the
  // command. (The paths are the program's own; below the Windows directory,
  // where an elevated run places its copy, they are all the program's
  // making.)
  for (const std::wstring* path : {&shell, &file, &folder})
    if (path->find_first_of(L"%^&|<>\"") != std::wstring::npos) return std::wstring();
  // /D: no AutoRun command of the registry (HKLM or the user's HKCU) runs
  // first; /V:OFF: no delayed expansion, whatever the user's settings say;
  // /Q /C: quietly, this one command.
  std::wstring command = L"\"" + shell + L"\" /D /Q /V:OFF /C del \"" + file + L"\"";
  if (!folder.empty()) command += L" & rd \"" + folder + L"\"";
  return command;
}

namespace {

// The deleting command processor, created suspended by SelfDelete.
PROCESS_INFORMATION g_selfDelete = {};

}  // namespace

BOOL CCorvaneApp::RunUninstallationCopy() {
  // Each place gets a new folder of its own, "Uinstallation_%08X", that only
  // administrators and the system can use (util/PrivateFolder.h); the copy
  // of the same name lies in it. The user's temporary directory is open to
  // every program of the user, and the copy is about to run elevated.
  corvane::PrivateFolderRequest request;
  request.prefix = corvane::kUninstallCopyPrefix;
  request.firstNumber = corvane::CryptoRandom();
  auto copyIn = [](const std::wstring& folder) {
    return folder + folder.substr(folder.rfind(L'\\')) + L".exe";
  };
  for (corvane::FolderBase base : {corvane::FolderBase::kTemp, corvane::FolderBase::kTempLong}) {
    WriteLog(kLogInfo, kSource, __LINE__,
             base == corvane::FolderBase::kTemp ? "CCorvaneApp::RunUninstallationCopy()->szCopyPath = %s"
                                                : "CCorvaneApp::RunUninstallationCopy()->szCopyPathL = %s",
             corvane::ToLogText(copyIn(corvane::PrivateFolderPath(corvane::FolderBasePath(base), request.prefix,
                                                                  request.firstNumber)))
                 .c_str());
  }

  // An elevated run places the copy below the Windows directory, never in
  // the user's temporary directory: the copy's folder and file are used by
  // path until the copy has deleted itself, and the user's programs could
  // turn their folder on that path into a link.
  request.elevated = corvane::IsAdministrator();
  if (request.elevated) {
    WriteLog(kLogInfo, kSource, __LINE__,
             "CCorvaneApp::RunUninstallationCopy()->An elevated run does not place its copy in the user's temporary "
             "directory.");
  }
  std::wstring placed, directory;
  corvane::ScopedFileHandle lock;
  request.use = [&](const std::wstring& folder, uint32_t) {
    // Written from the program's own file as held since start-up, not read
    // again by its path (util/OwnImage.h).
    const std::wstring copy = copyIn(folder);
    if (corvane::HoldOwnImageFile() && corvane::WriteOwnImageTo(copy.c_str(), CREATE_NEW)) {
      lock = LockVerifiedCopy(copy.c_str());
      if (lock) {
        placed = ResolvedPath(lock.Get(), copy);
        return true;
      }
      ::DeleteFileW(copy.c_str());  // not a copy that may run
    }
    return false;
  };
  request.failed = [&](corvane::FolderBase base, const std::wstring&, const std::wstring& folder, uint32_t) {
    const char* failure = "CCorvaneApp::RunUninstallationCopy()->programdata Failed, szCopyPath = %s";
    if (base == corvane::FolderBase::kTemp) failure = "CCorvaneApp::RunUninstallationCopy()->TEMP Failed, szCopyPath = %s";
    if (base == corvane::FolderBase::kTempLong)
      failure = "CCorvaneApp::RunUninstallationCopy()->Long TEMP Failed, szCopyPathL = %s";
    if (base == corvane::FolderBase::kWindows)
      failure = "CCorvaneApp::RunUninstallationCopy()->windir Failed, szCopyPath = %s";
    WriteLog(kLogError, kSource, __LINE__, failure, corvane::ToLogText(copyIn(folder)).c_str());
  };
  corvane::MakePrivateFolder(request, &directory, nullptr);
  // The copy is written and locked: this program's own file (the installed
  // uninstaller) is let go, so that the removal can set it aside while this
  // process waits for the copy.
  corvane::ReleaseOwnImageFile();
  if (placed.empty()) return FALSE;

  // Started like every other program of ours: by its absolute path, in its
  // own folder, never through the shell. An elevated process that asks the
  // shell to "open" an .exe lets the verb of the user's own classes
  // (HKCU\Software\Classes, merged into HKCR) decide what runs.
  // The switches that keep the removal unattended go on to the copy, and so
  // does the log file (its full path, quoted whole: it may hold blanks).
  std::wstring parameters = quiet_ ? L"/UNINSTALL /QUIET" : (silent_ ? L"/UNINSTALL /SILENT" : L"/UNINSTALL");
  if (!logFile_.empty()) parameters += L" " + corvane::LogArgument(logFile_);
  corvane::ScopedProcessInformation copyProcess;
  const bool started = corvane::StartProgram(placed, L"\"" + placed + L"\" " + parameters, directory,
                                             corvane::ProgramWindow::kDefault, &copyProcess);
  if (started && quiet_) {
    // Deployment tools judge the removal by this process's exit code.
    ::WaitForSingleObject(copyProcess.process(), INFINITE);
    DWORD code = corvane::kExitFailed;
    if (::GetExitCodeProcess(copyProcess.process(), &code)) copyExitCode_ = static_cast<int>(code);
  }
  // The copy's image is mapped now; from here on its file cannot be changed.
  lock.Reset();
  if (!started) {
    ::DeleteFileW(placed.c_str());
    ::RemoveDirectoryW(directory.c_str());
  }
  WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneApp::RunUninstallationCopy()->Run %s!", started ? "Ok" : "Failed");
  return started ? TRUE : FALSE;
}

BOOL CCorvaneApp::SelfDelete() {
  WriteLog(kLogInfo, kSource, __LINE__, "Enter CCorvaneApp::SelfDelete()...");
  std::wstring selfPath, folder;
  const char* why = "";
  if (!RunsAsOwnCopy(&selfPath, &folder, &why)) {
    // A program started with "/UNINSTALL" anywhere else removes the product
    // as asked and leaves its own file where it is.
    WriteLog(kLogWarning, kSource, __LINE__, "CCorvaneApp::SelfDelete()->The program's own file %s stays: %s.",
             corvane::ToLogText(selfPath).c_str(), why);
    return FALSE;
  }
  const wchar_t* self = selfPath.c_str();
  wchar_t system[MAX_PATH] = {};
  // The command processor of the system directory, not whatever COMSPEC
  // names: the environment comes from the user, this process is elevated.
  UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH - 9) {
    WriteLog(kLogError, kSource, __LINE__, "Quit CCorvaneApp::SelfDelete(), last error: %d.",
             static_cast<int>(::GetLastError()));
    return FALSE;
  }
  std::wstring shell = std::wstring(system) + L"\\cmd.exe";

  // The fallback when the command below does not get to delete the file:
  // the copy and its folder go at the next restart.
  ::MoveFileExW(self, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  ::MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);

  wchar_t shortPath[MAX_PATH] = {};
  DWORD shortLength = ::GetShortPathNameW(self, shortPath, MAX_PATH);
  if (shortLength == 0 || shortLength >= MAX_PATH) {
    WriteLog(kLogError, kSource, __LINE__, "Quit CCorvaneApp::SelfDelete(), last error: %d.",
             static_cast<int>(::GetLastError()));
    return FALSE;
  }

  std::wstring shortFolder;
  {
    wchar_t buffer[MAX_PATH] = {};
    DWORD n = ::GetShortPathNameW(folder.c_str(), buffer, MAX_PATH);
    shortFolder = n && n < MAX_PATH ? buffer : folder;
  }
  const std::wstring command = SelfDeleteCommandLine(shell, shortPath, shortFolder);
  if (command.empty()) {
    WriteLog(kLogError, kSource, __LINE__,
             "CCorvaneApp::SelfDelete()->Refused to pass %s to the command processor: it holds one of %%^&|<>\".",
             corvane::ToLogText((std::wstring(shortPath) + (shortFolder.empty() ? L"" : L" " + shortFolder)).c_str())
                 .c_str());
    return FALSE;
  }
  if (command.size() >= 520) {
    WriteLog(kLogError, kSource, __LINE__, "Quit CCorvaneApp::SelfDelete(), last error: %d.",
             static_cast<int>(ERROR_BUFFER_OVERFLOW));
    return FALSE;
  }
  WriteLog(kLogInfo, kSource, __LINE__, "Quit CCorvaneApp::RunUninstallationCopy(), Create processr, command line: %s.",
           corvane::ToLogText(command.c_str()).c_str());

  corvane::ScopedProcessInformation started;
  // It works from the system directory: a process's current folder cannot
  // be removed, and this program's may be the folder "rd" removes.
  if (!corvane::StartProgram(shell, command, system, corvane::ProgramWindow::kHidden, &started, CREATE_SUSPENDED)) {
    WriteLog(kLogError, kSource, __LINE__, "CCorvaneApp::SelfDelete()->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(::GetLastError()));
    return FALSE;
  }
  // This process finishes and lets go of its file before the idle command
  // processor gets to run "del". Priorities alone do not order two
  // processes on several processors, so the command processor is let run
  // only once the program has stopped everything else (LetSelfDeleteRun).
  const PROCESS_INFORMATION process = started.Release();
  ::SetPriorityClass(::GetCurrentProcess(), HIGH_PRIORITY_CLASS);
  ::SetFileAttributesW(self, FILE_ATTRIBUTE_NORMAL);
  ::SetPriorityClass(process.hProcess, IDLE_PRIORITY_CLASS);
  LetSelfDeleteRun();  // one prepared earlier (SelfDelete called twice) goes first
  g_selfDelete = process;
  return TRUE;
}

void CCorvaneApp::LetSelfDeleteRun() {
  if (!g_selfDelete.hThread) return;
  ::ResumeThread(g_selfDelete.hThread);
  ::CloseHandle(g_selfDelete.hThread);
  ::CloseHandle(g_selfDelete.hProcess);
  g_selfDelete = {};
}
