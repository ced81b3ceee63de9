// The product's Start-menu folder and desktop links.
//
// Installation first removes the shortcut set of every language the package
// knows, then creates the set of the current language, so that a change of
// language between two installations leaves one set behind. Removal sweeps
// all languages the same way. The texts (folders, link names, targets) come
// from the string tables; the shell links are written through IShellLinkW.
//
// An installation sets the sets it removes aside (renamed next to their
// place) and records the links and folders it creates: Undo deletes what it
// created and puts the old sets back; Commit deletes what was set aside.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "base/Log.h"
#include "base/Product.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/RelativePath.h"
#include "util/ScopedCom.h"
#include "util/Utils.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

// The web-banking links open the manager tool with this argument.
constexpr wchar_t kEbankArguments[] = L"OPENDRAVIKWEB";

// Bits of the "SetShortcut" switch: the optional links.
constexpr int32_t kHelpInStartMenu = 1;
constexpr int32_t kEbankInStartMenu = 2;
constexpr int32_t kManagerOnDesktop = 4;
constexpr int32_t kEbankOnDesktop = 8;

// Show the target's window normally.
constexpr int kShowNormal = 5;

// Traditional Chinese also had a first-generation set.
constexpr DWORD kLanguageWithFirstGeneration = 1028;

std::wstring LinkName(const Context& context, const wchar_t* key) { return context.Text(key) + L".lnk"; }

// The directory of a path: everything before its last backslash.
std::wstring DirectoryOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder of a CSIDL, or empty (with the last error kept) when the shell
// cannot name it.
std::wstring SpecialFolder(int csidl) {
  wchar_t folder[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, folder, csidl, FALSE)) return std::wstring();
  return folder;
}

// The texts that make one shortcut set: the current generation's or the
// first generation's.
struct ShortcutSetKeys {
  const char* method;           // for the log
  const wchar_t* folderA;       // the Start-menu folder
  const wchar_t* folderB;       // the second Start-menu folder
  const wchar_t* ebankLinkKey;  // the web-banking link's name
};

constexpr ShortcutSetKeys kCurrentSet = {"RemoveShortcutSet", L"IDS_SHORT_CUT_PATH", L"IDS_SHORT_CUT_PATH_2",
                                         L"IDS_SHORT_CUT_EBANK_PAGE"};
constexpr ShortcutSetKeys kFirstGenerationSet = {"RemoveShortcutSetV1", L"IDS_SHORT_CUT_PATH_V1",
                                                 L"IDS_SHORT_CUT_PATH_V1_2", L"IDS_SHORT_CUT_EBANK_PAGE_V1"};

// `programs` + `text` when the text names a folder strictly below the
// Programs folder and the whole fits a path buffer. Anything else (absolute,
// a drive, "..", nothing at all, too long) would delete a tree outside the
// product's own folders, up to the Programs folder itself: it is refused.
bool ProgramsSubfolder(const ShortcutSetKeys& keys, const std::wstring& programs, const std::wstring& text,
                       std::wstring* out) {
  const std::wstring path = programs + text;
  if (!IsContainedRelativePath(text.c_str()) || path.size() >= MAX_PATH) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::%s()->Refused to delete %s: not a folder below the Programs folder.", keys.method,
             ToLogText(path).c_str());
    return false;
  }
  *out = path;
  return true;
}

// What a run killed half-way left of the sets it had set aside
// ("<name>.CorvaneUndo_n" next to the folder or link): it goes.
void RemoveAsidesOf(const std::wstring& trimmed) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((trimmed + L".CorvaneUndo_*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  const std::wstring folder = DirectoryOf(trimmed);
  do {
    const std::wstring aside = folder + L"\\" + data.cFileName;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      DeleteDirectoryTree(aside.c_str());
    else if (!::DeleteFileW(aside.c_str()) && ::GetLastError() == ERROR_ACCESS_DENIED)
      MoveToTempAndDeleteAtReboot(aside.c_str());
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// Takes a folder or link of an old set away: deleted, or, with a journal,
// renamed aside next to its place (put back by Undo, deleted by Commit).
void TakeAway(const std::wstring& path, bool folder, Journal* journal) {
  std::wstring trimmed = path;
  while (trimmed.size() > 3 && trimmed.back() == L'\\') trimmed.pop_back();
  RemoveAsidesOf(trimmed);
  if (journal) {
    std::wstring aside;
    for (int n = 1; n < 1000; ++n) {
      aside = trimmed + L".CorvaneUndo_" + std::to_wstring(n);
      if (!Exists(aside)) break;
    }
    if (::MoveFileW(trimmed.c_str(), aside.c_str())) {
      journal->Record(
          [trimmed, aside]() -> Status {
            if (::MoveFileW(aside.c_str(), trimmed.c_str())) return Status::Ok();
            return Status::Failed("the shortcut " + ToLogText(trimmed), ::GetLastError());
          },
          [aside, folder]() {
            if (folder)
              DeleteDirectoryTree(aside.c_str());
            else if (!::DeleteFileW(aside.c_str()) && ::GetLastError() == ERROR_ACCESS_DENIED)
              MoveToTempAndDeleteAtReboot(aside.c_str());
            // The bank's folder that held only the old set goes with it, as a
            // removal takes it (never the Programs or desktop folder itself).
            const std::wstring parent = DirectoryOf(aside);
            if (_wcsicmp(parent.c_str(), SpecialFolder(CSIDL_COMMON_PROGRAMS).c_str()) != 0 &&
                _wcsicmp(parent.c_str(), SpecialFolder(CSIDL_COMMON_DESKTOPDIRECTORY).c_str()) != 0)
              ::RemoveDirectoryW(parent.c_str());
          });
      return;
    }
    // A folder that cannot be renamed (a file of it is open) is deleted as a
    // removal does: Undo cannot bring it back.
  }
  if (folder) {
    DeleteDirectoryTree(trimmed.c_str());
  } else if (!::DeleteFileW(trimmed.c_str()) && ::GetLastError() == ERROR_ACCESS_DENIED) {
    MoveToTempAndDeleteAtReboot(trimmed.c_str());
  }
}

// Removes a folder of the set with everything in it, and logs what stayed.
// True when there was a folder to remove.
bool DeleteSetFolder(const std::wstring& path, Journal* journal) {
  WriteLog(kLogInfo, kSource, __LINE__, "delete %s.", ToLogText(path).c_str());
  // A folder that is not there is not scheduled for deletion at the next
  // restart: the sweep looks for fourteen languages' folders every time.
  const bool there = IsDirectory(path.c_str());
  if (there) {
    TakeAway(path, true, journal);
  } else {
    std::wstring trimmed = path;
    while (trimmed.size() > 3 && trimmed.back() == L'\\') trimmed.pop_back();
    RemoveAsidesOf(trimmed);
  }
  FindFiles(path.c_str());
  return there;
}

void RemoveLink(const wchar_t* subDir, const std::wstring& linkFileName, int csidl, Journal* journal) {
  const std::wstring folder = SpecialFolder(csidl);
  if (folder.empty()) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::RemoveShortcut()->Failed to call SHGetSpecialFolderPath, last error: %d.",
             static_cast<int>(::GetLastError()));
    return;
  }
  const std::wstring relative = std::wstring(subDir ? subDir : L"") + linkFileName;
  const std::wstring path = folder + L"\\" + relative;
  // The link names come from the string tables: never delete anything
  // outside the folder.
  if (!IsContainedRelativePath(relative.c_str()) || path.size() >= MAX_PATH) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::RemoveShortcut()->Refused to delete %s: not a link in its folder.",
             ToLogText(path).c_str());
    return;
  }
  if (Exists(path))
    TakeAway(path, false, journal);
  else
    RemoveAsidesOf(path);
}

void RemoveSet(Context& context, const ShortcutSetKeys& keys, Journal* journal) {
  const int32_t which = context.Switch(L"SetShortcut", 0);
  const std::wstring folderA = context.Text(keys.folderA);
  const std::wstring folderB = context.Text(keys.folderB);
  const std::wstring managerLink = LinkName(context, L"IDS_SHORT_CUT_MANAGER_TOOL");
  const std::wstring ebankLink = LinkName(context, keys.ebankLinkKey);
  if (folderA.empty() || folderB.empty()) return;

  const std::wstring programs = SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\";
  std::wstring pathA, pathB;
  bool deleted = false;
  const bool removeA = ProgramsSubfolder(keys, programs, folderA, &pathA);
  if (removeA) deleted = DeleteSetFolder(pathA, journal);
  if (ProgramsSubfolder(keys, programs, folderB, &pathB)) deleted = DeleteSetFolder(pathB, journal) || deleted;
  // The deletions settle (the shell notices them, a folder that is still
  // open goes once it is closed) before the parent is looked at. Without a
  // deletion there is nothing to wait for: the sweep visits fourteen
  // languages, and a fresh installation finds none of their folders.
  if (deleted) ::Sleep(200);

  // The folder's first element (the bank's folder) goes too once nothing
  // else lives in it.
  if (removeA) {
    std::wstring first = folderA;
    if (!first.empty() && first.back() == L'\\') first.pop_back();
    const size_t slash = first.find(L'\\');
    if (slash != std::wstring::npos) first.resize(slash);
    first += L"\\";
    std::wstring top;
    if (ProgramsSubfolder(keys, programs, first, &top)) {
      if (IsEmptyDirectory(top.c_str())) {
        WriteLog(kLogInfo, kSource, __LINE__, "delete %s.", ToLogText(top).c_str());
        if (IsDirectory(top.c_str())) {
          // An empty folder: Undo makes it again.
          std::wstring trimmed = top;
          while (trimmed.size() > 3 && trimmed.back() == L'\\') trimmed.pop_back();
          if (::RemoveDirectoryW(trimmed.c_str())) {
            if (journal)
              journal->Record([trimmed]() -> Status {
                if (::CreateDirectoryW(trimmed.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS)
                  return Status::Ok();
                return Status::Failed("the folder " + ToLogText(trimmed), ::GetLastError());
              });
          } else {
            DeleteDirectoryTree(trimmed.c_str());
          }
        }
      } else {
        WriteLog(kLogWarning, kSource, __LINE__, "%s is not empty!", ToLogText(top).c_str());
      }
    }
  }

  if (which & kManagerOnDesktop) RemoveLink(L"", managerLink, CSIDL_COMMON_DESKTOPDIRECTORY, journal);
  if (which & kEbankOnDesktop) RemoveLink(L"", ebankLink, CSIDL_COMMON_DESKTOPDIRECTORY, journal);
}

// Every language's sets, in the package's order; the tables of the chosen
// language are active again afterwards.
void RemoveAllSets(Context& context, Journal* journal) {
  DWORD remembered = 0;
  if (!context.package.GetLanguageId(&remembered)) remembered = 0;
  for (DWORD language : kProductLanguages) {
    // Switch the tables only; the language marker keeps naming the user's choice.
    context.package.GetInstallCfgFile(language, 0);
    RemoveSet(context, kCurrentSet, journal);
    if (language == kLanguageWithFirstGeneration) RemoveSet(context, kFirstGenerationSet, journal);
  }
  context.package.GetInstallCfgFile(remembered, 1);
}

}  // namespace

Status CreateShortcut(Journal* journal, const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName,
                      const wchar_t* targetPath, const wchar_t* iconPath, int csidl, int iconIndex,
                      const wchar_t* arguments) {
  const std::wstring subDir = pszShortCutSubDir ? pszShortCutSubDir : L"";
  const std::wstring fileName = pszShortcutFileName ? pszShortcutFileName : L"";
  const std::wstring target = targetPath ? targetPath : L"";
  WriteLog(kLogInfo, kSource, __LINE__,
           "CPackageExecutor::CreateShortcut()->pszShortCutSubDir: %s, pszShortcutFileName: %s, csidl: %d",
           ToLogText(subDir).c_str(), ToLogText(fileName).c_str(), csidl);

  const std::wstring folder = SpecialFolder(csidl);
  if (folder.empty()) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to call SHGetSpecialFolderPath, last error: %d.",
             static_cast<int>(error));
    return Status::Failed("the folder of CSIDL " + std::to_string(csidl), error ? error : ERROR_PATH_NOT_FOUND);
  }
  // The subfolder text carries its own trailing backslash.
  const std::wstring linkDirectory = folder + L"\\" + subDir;
  const std::wstring linkPath = linkDirectory + fileName;
  const std::string what = "the shortcut " + ToLogText(linkPath);
  if (linkPath.size() >= MAX_PATH) {
    // A cut path would put the link somewhere else.
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::CreateShortcut()->Path too long: %s.",
             ToLogText(linkPath).c_str());
    return Status::Failed(what, ERROR_FILENAME_EXCED_RANGE);
  }
  // Created from the root down; a directory that cannot be created makes
  // the save below fail, which is logged there.
  if (journal) journal->FoldersBefore(linkPath);
  CreateDirectoryPath(linkDirectory.c_str());

  ScopedComInit com;
  if (!com.usable()) return Status::Failed(what, ERROR_NOT_READY);
  ScopedComPtr<IShellLinkW> link;
  HRESULT hr =
      ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.ReceiveVoid());
  if (FAILED(hr)) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to create the shell link, error: 0x%08X.",
             static_cast<unsigned>(hr));
    return Status::Failed(what, static_cast<DWORD>(hr));
  }
  const std::wstring workingDirectory = DirectoryOf(target);
  link->SetPath(target.c_str());
  link->SetWorkingDirectory(workingDirectory.c_str());
  link->SetShowCmd(kShowNormal);
  link->SetWorkingDirectory(workingDirectory.c_str());
  hr = link->SetIconLocation(iconPath ? iconPath : target.c_str(), iconIndex);
  if (FAILED(hr))
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to call SetIconLocation, last error: %d.",
             static_cast<int>(hr));
  if (arguments) {
    hr = link->SetArguments(arguments);
    if (FAILED(hr))
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageExecutor::CreateShortcut()->Failed to call SetArguments, last error: %d.",
               static_cast<int>(hr));
  }

  ScopedComPtr<IPersistFile> file;
  hr = link.As(IID_IPersistFile, file);
  if (FAILED(hr)) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::CreateShortcut()->Failed to call Save, last error: %d.",
             static_cast<int>(hr));
    return Status::Failed(what, static_cast<DWORD>(hr));
  }
  wchar_t savePath[500] = {};
  std::wcsncpy(savePath, linkPath.c_str(), 499);
  const bool existed = Exists(linkPath);
  hr = file->Save(savePath, TRUE);
  if (FAILED(hr)) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::CreateShortcut()->Failed to call Save, last error: %d.",
             static_cast<int>(hr));
    return Status::Failed(what, static_cast<DWORD>(hr));
  }
  if (journal && !existed) journal->FileCreated(linkPath);
  // Release hands back the remaining count; a value with the high bit set
  // can only be a broken object.
  const ULONG remaining = file.Reset();
  if (static_cast<LONG>(remaining) < 0)
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to call Release, last error: %d.",
             static_cast<int>(remaining));
  return Status::Ok();
}

Status CreateShortcuts(Context& context, Journal* journal) {
  const int32_t which = context.Switch(L"SetShortcut", 0);
  const std::wstring folder = context.Text(L"IDS_SHORT_CUT_PATH");
  if (folder.empty()) return Status::Failed("the text IDS_SHORT_CUT_PATH", ERROR_NOT_FOUND);
  const std::wstring& programFilesDir = context.programFilesDir;
  const std::wstring managerLink = LinkName(context, L"IDS_SHORT_CUT_MANAGER_TOOL");
  const std::wstring managerTarget = Bounded(
      programFilesDir + context.Text(L"IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL"), MAX_PATH - 1);
  const std::wstring uninstallLink = LinkName(context, L"IDS_SHORT_CUT_UNINSTALL");
  const std::wstring uninstallTarget =
      Bounded(programFilesDir + context.Text(L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL"), MAX_PATH - 1);
  const std::wstring helpLink = LinkName(context, L"IDS_SHORT_CUT_HELP_DOC");
  const std::wstring helpTarget =
      Bounded(programFilesDir + context.Text(L"IDS_SHORT_CUT_TARGET_PATH_HELP_DOC"), MAX_PATH - 1);
  const std::wstring ebankLink = LinkName(context, L"IDS_SHORT_CUT_EBANK_PAGE");

  Status status = CreateShortcut(journal, folder.c_str(), managerLink.c_str(), managerTarget.c_str(), nullptr,
                                 CSIDL_COMMON_PROGRAMS, 0, nullptr);
  if (which & kManagerOnDesktop) {
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::SetShortcut()->Set Desktop shortcut for %s!",
             ToLogText(managerTarget).c_str());
    status.Also(CreateShortcut(journal, L"", managerLink.c_str(), managerTarget.c_str(), nullptr,
                               CSIDL_COMMON_DESKTOPDIRECTORY, 0, nullptr));
  }
  status.Also(CreateShortcut(journal, folder.c_str(), uninstallLink.c_str(), uninstallTarget.c_str(), nullptr,
                             CSIDL_COMMON_PROGRAMS, 0, nullptr));
  if (which & kHelpInStartMenu)
    status.Also(CreateShortcut(journal, folder.c_str(), helpLink.c_str(), helpTarget.c_str(), nullptr,
                               CSIDL_COMMON_PROGRAMS, 0, nullptr));
  if (which & kEbankInStartMenu)
    status.Also(CreateShortcut(journal, folder.c_str(), ebankLink.c_str(), managerTarget.c_str(), nullptr,
                               CSIDL_COMMON_PROGRAMS, 0, kEbankArguments));
  if (which & kEbankOnDesktop)
    status.Also(CreateShortcut(journal, L"", ebankLink.c_str(), managerTarget.c_str(), nullptr,
                               CSIDL_COMMON_DESKTOPDIRECTORY, 0, kEbankArguments));
  return status;
}

void RemoveAllShortcutSets(Context& context) { RemoveAllSets(context, nullptr); }

void RemoveShortcutSet(Context& context) { RemoveSet(context, kCurrentSet, nullptr); }

Status ShortcutsItem::Do(Context& context) {
  RemoveAllSets(context, &journal());
  const Status status = CreateShortcuts(context, &journal());
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
  return status;
}

Status ShortcutsRemovalItem::Do(Context& context) {
  RemoveAllSets(context, nullptr);
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
  return Status::Ok();
}

}  // namespace corvane::engine
