// Putting the package's files in place and taking them away again: every
// file entry of the install configuration extracted next to its destination
// and moved into place (COM servers registered after), the installer copied
// as the product's uninstaller, and on removal the entries, the uninstaller
// and the product's directories deleted.
//
// Each step switches WOW64 file-system redirection off for its own duration,
// so that destinations under System32 name the native directory also when a
// step is called alone; the sequences have it off already and the switch
// nests.
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "base/Log.h"
#include "config/InstallConfig.h"
#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "package/VersionedReplace.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/OwnImage.h"
#include "util/RelativePath.h"
#include "util/Utils.h"

using namespace corvane;
using namespace corvane::engine;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";
constexpr size_t kPathLimit = MAX_PATH - 1;  // characters in a 260-character buffer

bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The last `count` characters of `text`, upper-cased.
std::wstring UpperTail(const std::wstring& text, size_t count) {
  std::wstring tail = text.size() >= count ? text.substr(text.size() - count) : text;
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towupper(c));
  return tail;
}

bool IsHelpFile(const std::wstring& dest) { return UpperTail(dest, 4) == L".CHM"; }

// A product directory of the string tables below programFilesDir, with its
// trailing backslash; empty (logged) when the text may not be removed whole.
std::wstring RemovableDirectory(const std::wstring& base, const std::wstring& text, const char* what) {
  if (base.empty() || !corvane::IsContainedRelativePath(text.c_str())) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::UndeployFiles()->Refuse to delete %s: \"%s\".", what,
             ToLogText(text).c_str());
    return std::wstring();
  }
  const std::wstring directory = base + text + L"\\";
  if (directory.size() > kPathLimit) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::UndeployFiles()->Refuse to delete %s: \"%s\".", what,
             ToLogText(text).c_str());
    return std::wstring();
  }
  return directory;
}

// The versioned copy of CopyFile. `fromOwnImage`: the bytes come from the
// program's own file held since start-up (OwnImage.h), `sourceVersion` is
// its version, and `src` only names it in the log.
int CopyVersioned(CPackageExecutor& engine, const wchar_t* src, bool fromOwnImage, const wchar_t* sourceVersion,
                  const wchar_t* dest) {
  if (!src || !dest) return 0;
  ScopedWow64FsRedirectionOff nativePaths;
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::CopyFile()->Copy file form %s to %s...",
           ToLogText(src).c_str(), ToLogText(dest).c_str());

  bool versioned = IsVersionedFileName(dest);
  ::SetFileAttributesW(dest, FILE_ATTRIBUTE_NORMAL);
  const bool existed = Exists(dest);
  if (!existed) versioned = false;

  if (versioned) {
    wchar_t destVersion[64] = {};
    wchar_t srcVersion[64] = {};
    if (!GetFileVersion(dest, destVersion, 64)) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::CopyFile()->Failed to get version of file: %s! Last error: %d.",
               ToLogText(dest).c_str(), static_cast<int>(::GetLastError()));
    } else if (!sourceVersion && !GetFileVersion(src, srcVersion, 64)) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::CopyFile()->Failed to get version of file: %s! Last error: %d.",
               ToLogText(src).c_str(), static_cast<int>(::GetLastError()));
    } else {
      VersionNumber srcNumber, destNumber;
      ParseVersion(sourceVersion ? sourceVersion : srcVersion, &srcNumber);
      ParseVersion(destVersion, &destNumber);
      // An older uninstaller never replaces a newer one; an equal one does.
      if (DecideVersionedReplace(srcNumber, destNumber, false) != ReplaceVerdict::kReplace) {
        WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::CopyFile()->No need to copy file %s.",
                 ToLogText(src).c_str());
        return 1;
      }
    }
  }

  if (existed) {
    ::SetFileAttributesW(dest, FILE_ATTRIBUTE_NORMAL);
    if (UpperTail(dest, 4) == L".EXE") engine.KillProcess(dest);
    if (!::DeleteFileW(dest) && ::GetLastError() == ERROR_ACCESS_DENIED) {
      // The uninstaller and the old runtime are replaced at the restart
      // without asking for one.
      if (!std::wcsstr(dest, L"Uninstall.exe") && !std::wcsstr(dest, L"msvcp60.dll")) engine.needReboot = 1;
      MoveToTempAndDeleteAtReboot(dest);
    }
  }

  if (Exists(dest)) {
    // Neither deleted nor moved aside: rename it in its folder to the first
    // free "_Discard_n" name and have that deleted at the next restart.
    const std::wstring base = dest;
    for (int n = 1; n > 0; ++n) {
      const std::wstring aside = base + L"_Discard_" + std::to_wstring(n);
      if (aside.size() > kPathLimit) break;
      if (Exists(aside.c_str())) continue;
      if (::MoveFileW(dest, aside.c_str())) ::MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      break;
    }
  }

  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::CopyFile()->Copy, %s->%s.", ToLogText(src).c_str(),
           ToLogText(dest).c_str());
  const bool written = fromOwnImage ? WriteOwnImageTo(dest, CREATE_ALWAYS) : ::CopyFileW(src, dest, FALSE) != FALSE;
  if (!written) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CopyFile()->Failed to copy file form %s to %s! Last error: %d.", ToLogText(src).c_str(),
             ToLogText(dest).c_str(), static_cast<int>(error));
    ::SetLastError(error);  // for the caller's own log line
    return 0;
  }
  return 1;
}

}  // namespace

int CPackageExecutor::DeployFiles() {
  ScopedWow64FsRedirectionOff nativePaths;
  int result = 1;
  // The product's folder first: one that has to be made directly below the
  // drive's root (a system without its program-files folder) gets a DACL of
  // its own instead of the root's, under which every user may write.
  if (!programFilesDir.empty()) {
    const std::wstring rootText = TableText(L"IDS_INSTALL_PROGRAM_ROOT_PATH", 260);
    const bool contained = !rootText.empty() && corvane::IsContainedRelativePath(rootText.c_str());
    CreateProductDirectoryPath((programFilesDir + (contained ? rootText : std::wstring())).c_str());
  }
  std::vector<CInstallFileInfo> files;
  CInstallConfig::GetInstance()->GetFiles(files);
  // Document order is also the order of COM registration.
  for (const CInstallFileInfo& entry : files) {
    if (!DeployFile(entry, kModeInstall) && !IsHelpFile(entry.dest.GetWide())) result = 0;
  }

  wchar_t self[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  EnablePrivilege(L"SeDebugPrivilege", 1);
  CInstallFileInfo uninstall;
  CInstallConfig::GetInstance()->GetUninstall(uninstall);
  // The uninstaller is written from the program's own file as held since
  // start-up, never read again by its path: the folder the installer was
  // started from may belong to the user, who could have put another file
  // under its name by now. (A cut path would name some other file too.)
  const bool copied = length > 0 && length < MAX_PATH && HoldOwnImageFile() &&
                      CopyVersioned(*this, self, true, kProductVersion, uninstall.dest.GetWide());
  if (!copied) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::DeployFiles()->Failed to copy file: %s, last error: %d",
             ToLogText(uninstall.dest.GetWide()).c_str(), static_cast<int>(::GetLastError()));
    return 0;
  }
  return result;
}

int CPackageExecutor::DeployFile(const CInstallFileInfo& entry, int mode) {
  // A 64-bit file has no place on a 32-bit system; that is no failure.
  if (!Is64BitOs() && entry.is64Bit) return 1;
  ScopedWow64FsRedirectionOff nativePaths;
  const wchar_t* dest = entry.dest.GetWide();

  if (mode == kModeInstall) {
    if (!CPackageParser::GetInstance()->ExtractFile(entry.src.GetWide(), dest, entry.equalVersionNoCopy ? 1 : 0,
                                                    &needReboot)) {
      WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::DeployFile()->Failed to extract file: %s",
               ToLogText(entry.src.GetWide()).c_str());
      return 0;
    }
    if (!entry.needRegister) return 1;
    return RegisterFile(dest, entry.is64Bit, true);
  }

  if (!Exists(dest)) return 1;
  if (entry.share) return 1;  // other products use it too
  if (entry.needRegister && !RegisterFile(dest, entry.is64Bit, false)) return 0;
  if (!::DeleteFileW(dest)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      // A file in use goes at the next restart: the removal is complete only
      // then, which the exit code (3010) tells an unattended caller.
      const int setAside = MoveToTempAndDeleteAtReboot(dest);
      if (setAside) needReboot = 1;
      return setAside;
    }
  }
  return 1;
}

int CPackageExecutor::UndeployFiles() {
  ScopedWow64FsRedirectionOff nativePaths;
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::UndeployFiles()");
  EnablePrivilege(L"SeDebugPrivilege", 1);

  std::vector<CInstallFileInfo> files;
  CInstallConfig::GetInstance()->GetFiles(files);
  for (const CInstallFileInfo& entry : files) {
    if (!DeployFile(entry, kModeRemove)) return 0;
  }

  // Without a root text there is no root directory: programFilesDir itself
  // is never removed.
  const std::wstring rootText = TableText(L"IDS_INSTALL_PROGRAM_ROOT_PATH", 260);
  const std::wstring root = rootText.empty() ? std::wstring() : RemovableDirectory(programFilesDir, rootText, "dir");

  CInstallFileInfo uninstall;
  CInstallConfig::GetInstance()->GetUninstall(uninstall);
  const wchar_t* uninstaller = uninstall.dest.GetWide();
  WriteLog(kLogInfo, kSource, __LINE__, "delete file: %s", ToLogText(uninstaller).c_str());
  if (*uninstaller && !::DeleteFileW(uninstaller) && ::GetLastError() == ERROR_ACCESS_DENIED)
    MoveToTempAndDeleteAtReboot(uninstaller);

  if (!root.empty()) {
    ::Sleep(50);
    WriteLog(kLogInfo, kSource, __LINE__, "delete dir: %s", ToLogText(root).c_str());
    DeleteDirectoryTree(root.c_str());
    ::Sleep(100);
  }

  // Folders shared with other products go only when nothing is left in them.
  const std::wstring shared = TableText(L"IDS_INSTALL_PROGRAM_SHARE_PATH", 1024);
  if (!shared.empty()) {
    for (const std::wstring& token : SplitBarList(shared)) {
      const std::wstring directory = RemovableDirectory(programFilesDir, token, "shared dir");
      if (!directory.empty() && IsEmptyDirectory(directory.c_str()) == 1) DeleteDirectoryTree(directory.c_str());
    }
  }
  return 1;
}

int CPackageExecutor::CopyFile(const wchar_t* src, const wchar_t* dest) {
  return CopyVersioned(*this, src, false, nullptr, dest);
}
