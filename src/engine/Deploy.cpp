// Putting the package's files in place and taking them away again: every
// file entry of the install configuration extracted next to its destination
// and moved into place (COM servers registered after), the installer copied
// as the product's uninstaller, and on removal the entries, the uninstaller
// and the product's directories deleted.
//
// A file in place is never deleted by an installation: it is set aside by a
// rename next to it ("ToDelete_n.kyf", a backup that costs a rename) and
// deleted only when the run commits; a rollback deletes the new file, puts
// the old one back and registers it again. New files and folders go.
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Product.h"
#include "config/InstallConfig.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "package/VersionedReplace.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/OwnImage.h"
#include "util/RelativePath.h"
#include "util/Utils.h"

namespace corvane::engine {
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

std::string FileWhat(const std::wstring& path) { return "the file " + ToLogText(path); }

// A product directory of the string tables below programFilesDir, with its
// trailing backslash; empty (logged) when the text may not be removed whole.
std::wstring RemovableDirectory(const std::wstring& base, const std::wstring& text, const char* what) {
  if (base.empty() || !IsContainedRelativePath(text.c_str())) {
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

// What an earlier run killed half-way left next to product files: its
// temporary extraction names ("%08x%08x.kyf") and the files it set aside
// ("ToDelete_n.kyf"). A run that finds them completes the cleaning.
bool IsLeftoverName(const std::wstring& name) {
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".kyf") == 0) {
    if (_wcsnicmp(name.c_str(), L"ToDelete_", 9) == 0) return true;
    if (name.size() == 20) {
      for (size_t i = 0; i < 16; ++i)
        if (!std::iswxdigit(name[i])) return false;
      return true;
    }
  }
  return false;
}

void RemoveLeftoversIn(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((folder + L"\\*.kyf").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (!IsLeftoverName(data.cFileName)) continue;
    const std::wstring path = folder + L"\\" + data.cFileName;
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::DeployFiles()->Remove %s, left by an earlier run.",
             ToLogText(path).c_str());
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(path.c_str())) MoveToTempAndDeleteAtReboot(path.c_str());
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// Every folder the configuration's files go to (and the uninstaller's).
std::set<std::wstring> DestinationFolders(const std::vector<CInstallFileInfo>& files, const CInstallFileInfo& uninstall) {
  std::set<std::wstring> folders;
  for (const CInstallFileInfo& entry : files) folders.insert(FolderOf(entry.dest.GetWide()));
  folders.insert(FolderOf(uninstall.dest.GetWide()));
  folders.erase(std::wstring());
  return folders;
}

}  // namespace

// The versioned copy: `src` to `dest`, or (with `src` empty) the program's
// own file as held since start-up (never read again by its path: the folder
// the installer was started from may be the user's), whose version is the
// product's. An older file never replaces a newer one; an equal one does.
// The file in place is set aside (journal); a program running from it is
// ended first.
Status CopyVersionedFile(Context& context, Journal& journal, const std::wstring& src, const std::wstring& dest) {
  ScopedWow64FsRedirectionOff nativePaths;
  const bool fromOwnImage = src.empty();
  std::wstring source = src;
  if (fromOwnImage) {
    wchar_t self[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || !HoldOwnImageFile())
      return Status::Failed(FileWhat(dest), ::GetLastError());
    source = self;
  }
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::CopyFile()->Copy file form %s to %s...",
           ToLogText(source).c_str(), ToLogText(dest).c_str());

  const DWORD attributes = ::GetFileAttributesW(dest.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Someone's folder of that name is not set aside as an older file.
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::CopyFile()->A folder has the file's name, not replaced: %s.",
             ToLogText(dest).c_str());
    return Status::Failed(FileWhat(dest), ERROR_ACCESS_DENIED);
  }
  ::SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
  const bool existed = Exists(dest.c_str());
  if (existed && IsVersionedFileName(dest)) {
    wchar_t destVersion[64] = {}, srcVersion[64] = {};
    if (!GetFileVersion(dest.c_str(), destVersion, 64)) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::CopyFile()->Failed to get version of file: %s! Last error: %d.",
               ToLogText(dest).c_str(), static_cast<int>(::GetLastError()));
    } else if (!fromOwnImage && !GetFileVersion(source.c_str(), srcVersion, 64)) {
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::CopyFile()->Failed to get version of file: %s! Last error: %d.",
               ToLogText(source).c_str(), static_cast<int>(::GetLastError()));
    } else {
      VersionNumber incoming, installed;
      ParseVersion(fromOwnImage ? kProductVersion : srcVersion, &incoming);
      ParseVersion(destVersion, &installed);
      if (DecideVersionedReplace(incoming, installed, false) != ReplaceVerdict::kReplace) {
        WriteLog(kLogWarning, kSource, __LINE__, "CPackageExecutor::CopyFile()->No need to copy file %s.",
                 ToLogText(source).c_str());
        return Status::Ok();
      }
    }
  }
  journal.FoldersBefore(dest);
  if (existed) {
    // A running program is ended first; the file in place is then set
    // aside, to come back if the run is undone (a loaded one too: a rename
    // works on it).
    if (UpperTail(dest, 4) == L".EXE") EndProgramsRunning(context, dest.c_str());
    const std::wstring aside = SetAsideName(dest);
    if (!::MoveFileW(dest.c_str(), aside.c_str())) return Status::Failed(FileWhat(dest), ::GetLastError());
    // The uninstaller and the old runtime are replaced at the restart
    // without asking for one.
    const bool quiet = dest.find(L"Uninstall.exe") != std::wstring::npos ||
                       dest.find(L"msvcp60.dll") != std::wstring::npos;
    journal.FileSetAside(dest, aside, quiet ? nullptr : &context.needReboot);
  } else {
    journal.FileCreated(dest);
  }
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::CopyFile()->Copy, %s->%s.", ToLogText(source).c_str(),
           ToLogText(dest).c_str());
  const bool written =
      fromOwnImage ? WriteOwnImageTo(dest.c_str(), CREATE_ALWAYS) : ::CopyFileW(source.c_str(), dest.c_str(), FALSE) != 0;
  if (!written) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CopyFile()->Failed to copy file form %s to %s! Last error: %d.",
             ToLogText(source).c_str(), ToLogText(dest).c_str(), static_cast<int>(error));
    return Status::Failed(FileWhat(dest), error);
  }
  return Status::Ok();
}

Status DeployEntry(Context& context, Journal& journal, const CInstallFileInfo& entry,
                   std::vector<RegisteredServer>* registered) {
  // A 64-bit file has no place on a 32-bit system; that is no failure.
  if (!Is64BitOs() && entry.is64Bit) return Status::Ok();
  ScopedWow64FsRedirectionOff nativePaths;
  const std::wstring dest = entry.dest.GetWide();
  journal.FoldersBefore(dest);
  const bool existed = Exists(dest.c_str());
  std::wstring aside;
  bool placed = false;
  if (!context.package.ExtractFileKeeping(entry.src.GetWide(), dest.c_str(), entry.equalVersionNoCopy ? 1 : 0, &aside,
                                          &placed)) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::DeployFile()->Failed to extract file: %s",
             ToLogText(entry.src.GetWide()).c_str());
    return Status::Failed(FileWhat(dest), error ? error : ERROR_WRITE_FAULT);
  }
  if (!aside.empty())
    journal.FileSetAside(dest, aside, &context.needReboot);
  else if (placed && !existed)
    journal.FileCreated(dest);
  if (!entry.needRegister) return Status::Ok();
  // A product module that did not register is no installed product; the
  // server is unregistered again on the way back.
  if (registered) registered->push_back({dest, entry.is64Bit, !aside.empty()});
  if (!RegisterFile(dest.c_str(), entry.is64Bit, true))
    return Status::Failed("the COM server " + ToLogText(dest), ERROR_REGISTRY_IO_FAILED);
  return Status::Ok();
}

Status RemoveEntry(Context& context, const CInstallFileInfo& entry) {
  if (!Is64BitOs() && entry.is64Bit) return Status::Ok();
  ScopedWow64FsRedirectionOff nativePaths;
  const std::wstring dest = entry.dest.GetWide();
  if (!Exists(dest.c_str())) return Status::Ok();
  if (entry.share) return Status::Ok();  // other products use it too
  // A server that cannot be unregistered stays, registered.
  if (entry.needRegister && !RegisterFile(dest.c_str(), entry.is64Bit, false))
    return Status::Failed("the COM server " + ToLogText(dest), ERROR_REGISTRY_IO_FAILED);
  ::SetFileAttributesW(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (::DeleteFileW(dest.c_str())) return Status::Ok();
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    // A file in use goes at the next restart: the removal is complete only
    // then, which the exit code (3010) tells an unattended caller.
    if (MoveToTempAndDeleteAtReboot(dest.c_str())) {
      context.needReboot = true;
      return Status::Ok();
    }
    return Status::Failed(FileWhat(dest), ::GetLastError());
  }
  return Exists(dest.c_str()) ? Status::Failed(FileWhat(dest), error) : Status::Ok();
}

Status DeployItem::Do(Context& context) {
  ScopedWow64FsRedirectionOff nativePaths;
  registered_.clear();
  std::vector<CInstallFileInfo> files;
  context.config.GetFiles(files);
  CInstallFileInfo uninstall;
  context.config.GetUninstall(uninstall);
  for (const std::wstring& folder : DestinationFolders(files, uninstall)) RemoveLeftoversIn(folder);

  // The product's folder first: one that has to be made directly below the
  // drive's root (a system without its program-files folder) gets a DACL of
  // its own instead of the root's, under which every user may write.
  if (!context.programFilesDir.empty()) {
    const std::wstring rootText = context.Text(L"IDS_INSTALL_PROGRAM_ROOT_PATH");
    const bool contained = !rootText.empty() && IsContainedRelativePath(rootText.c_str());
    const std::wstring root = context.programFilesDir + (contained ? rootText : std::wstring());
    journal().FoldersBefore(root + (root.empty() || root.back() == L'\\' ? L"x" : L"\\x"));
    CreateProductDirectoryPath(root.c_str());
  }

  // Document order is also the order of COM registration.
  for (const CInstallFileInfo& entry : files) {
    if (context.StopRequested()) return Status::Cancelled("the files");
    const Status status = DeployEntry(context, journal(), entry, &registered_);
    // The help file is no part of the product that must be there.
    if (!status.ok() && !IsHelpFile(entry.dest.GetWide())) return status;
  }

  EnablePrivilege(L"SeDebugPrivilege", 1);
  const Status copied = CopyVersionedFile(context, journal(), std::wstring(), uninstall.dest.GetWide());
  if (!copied.ok()) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::DeployFiles()->Failed to copy file: %s, last error: %d",
             ToLogText(uninstall.dest.GetWide()).c_str(), static_cast<int>(copied.error()));
    return copied;
  }
  return Status::Ok();
}

Status DeployItem::Undo(Context&) {
  ScopedWow64FsRedirectionOff nativePaths;
  // The new servers unregistered while their files are still there, the
  // files put back, then the old servers registered again.
  for (auto it = registered_.rbegin(); it != registered_.rend(); ++it) RegisterFile(it->path.c_str(), it->is64Bit, false);
  Status status = journal().Undo();
  for (const RegisteredServer& server : registered_) {
    if (server.replacedOld && Exists(server.path.c_str()) && !RegisterFile(server.path.c_str(), server.is64Bit, true))
      status.Also(Status::Failed("the COM server " + ToLogText(server.path), ERROR_REGISTRY_IO_FAILED));
  }
  registered_.clear();
  return status;
}

Status UndeployItem::Do(Context& context) {
  ScopedWow64FsRedirectionOff nativePaths;
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::UndeployFiles()");
  EnablePrivilege(L"SeDebugPrivilege", 1);

  std::vector<CInstallFileInfo> files;
  context.config.GetFiles(files);
  CInstallFileInfo uninstall;
  context.config.GetUninstall(uninstall);
  for (const std::wstring& folder : DestinationFolders(files, uninstall)) RemoveLeftoversIn(folder);

  // Every entry, whatever became of the others: what can be neither deleted
  // nor set aside for the next restart is the removal's failure.
  Status result;
  for (const CInstallFileInfo& entry : files) result.Also(RemoveEntry(context, entry));

  // Without a root text there is no root directory: programFilesDir itself
  // is never removed.
  const std::wstring rootText = context.Text(L"IDS_INSTALL_PROGRAM_ROOT_PATH");
  const std::wstring root =
      rootText.empty() ? std::wstring() : RemovableDirectory(context.programFilesDir, rootText, "dir");

  const std::wstring uninstaller = uninstall.dest.GetWide();
  WriteLog(kLogInfo, kSource, __LINE__, "delete file: %s", ToLogText(uninstaller).c_str());
  if (!uninstaller.empty() && !::DeleteFileW(uninstaller.c_str()) && ::GetLastError() == ERROR_ACCESS_DENIED &&
      !MoveToTempAndDeleteAtReboot(uninstaller.c_str()))
    result.Also(Status::Failed(FileWhat(uninstaller), ::GetLastError()));

  if (!root.empty()) {
    ::Sleep(50);
    WriteLog(kLogInfo, kSource, __LINE__, "delete dir: %s", ToLogText(root).c_str());
    DeleteDirectoryTree(root.c_str());
    ::Sleep(100);
  }

  // Folders shared with other products go only when nothing is left in them.
  const std::wstring shared = context.Text(L"IDS_INSTALL_PROGRAM_SHARE_PATH");
  if (!shared.empty()) {
    for (const std::wstring& token : SplitBarList(shared)) {
      const std::wstring directory = RemovableDirectory(context.programFilesDir, token, "shared dir");
      if (!directory.empty() && IsEmptyDirectory(directory.c_str()) == 1) DeleteDirectoryTree(directory.c_str());
    }
  }
  return result;
}

}  // namespace corvane::engine
