// The product's Start-menu folder and desktop links.
//
// Installation first removes the shortcut set of every language the package
// knows, then creates the set of the current language, so that a change of
// language between two installations leaves one set behind. Removal sweeps
// all languages the same way. The texts (folders, link names, targets) come
// from the string tables; the shell links are written through IShellLinkW.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "base/Log.h"
#include "base/Product.h"
#include "engine/PackageExecutor.h"
#include "engine/StepSupport.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/RelativePath.h"
#include "util/ScopedCom.h"
#include "util/Utils.h"

using namespace corvane;
using namespace corvane::engine;

namespace {

constexpr const char* kSource = ".\\PackageExecutor";

// Capacity of every shortcut text looked up in the string tables.
constexpr uint32_t kTextCapacity = 256;

// The web-banking links open the manager tool with this argument.
constexpr wchar_t kEbankArguments[] = L"OPENDRAVIKWEB";

// Bits of the "SetShortcut" switch: the optional links.
constexpr int32_t kHelpInStartMenu = 1;
constexpr int32_t kEbankInStartMenu = 2;
constexpr int32_t kManagerOnDesktop = 4;
constexpr int32_t kEbankOnDesktop = 8;

// Show the target's window normally.
constexpr int kShowNormal = 5;

// Every language whose set removal looks for, in this order. Traditional
// Chinese also had a first-generation set.
constexpr DWORD kLanguageWithFirstGeneration = 1028;

std::wstring LinkName(const wchar_t* key) { return TableText(key, kTextCapacity) + L".lnk"; }

// The directory of a path: everything before its last backslash.
std::wstring DirectoryOf(const std::wstring& path) {
  const size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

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

// Removes a folder of the set with everything in it, and logs what stayed.
// True when there was a folder to remove.
bool DeleteSetFolder(const std::wstring& path) {
  WriteLog(kLogInfo, kSource, __LINE__, "delete %s.", ToLogText(path).c_str());
  // A folder that is not there is not scheduled for deletion at the next
  // restart: the sweep looks for fourteen languages' folders every time.
  const bool there = IsDirectory(path.c_str());
  if (there) DeleteDirectoryTree(path.c_str());
  FindFiles(path.c_str());
  return there;
}

int RemoveSet(CPackageExecutor& engine, const ShortcutSetKeys& keys) {
  const int32_t which = TableSwitch(L"SetShortcut", 0);
  const std::wstring folderA = TableText(keys.folderA, kTextCapacity);
  const std::wstring folderB = TableText(keys.folderB, kTextCapacity);
  const std::wstring managerLink = LinkName(L"IDS_SHORT_CUT_MANAGER_TOOL");
  const std::wstring ebankLink = LinkName(keys.ebankLinkKey);
  if (folderA.empty() || folderB.empty()) return 0;

  const std::wstring programs = SpecialFolder(CSIDL_COMMON_PROGRAMS) + L"\\";
  std::wstring pathA, pathB;
  bool deleted = false;
  const bool removeA = ProgramsSubfolder(keys, programs, folderA, &pathA);
  if (removeA) deleted = DeleteSetFolder(pathA);
  if (ProgramsSubfolder(keys, programs, folderB, &pathB)) deleted = DeleteSetFolder(pathB) || deleted;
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
        if (IsDirectory(top.c_str())) DeleteDirectoryTree(top.c_str());
      } else {
        WriteLog(kLogWarning, kSource, __LINE__, "%s is not empty!", ToLogText(top).c_str());
      }
    }
  }

  if (which & kManagerOnDesktop) engine.RemoveShortcut(L"", managerLink.c_str(), CSIDL_COMMON_DESKTOPDIRECTORY);
  if (which & kEbankOnDesktop) engine.RemoveShortcut(L"", ebankLink.c_str(), CSIDL_COMMON_DESKTOPDIRECTORY);
  return 1;
}

}  // namespace

int CPackageExecutor::SetShortcut(int mode) {
  int result = 0;
  if (mode == kModeInstall) {
    RemoveAllShortcutSets();
    result = CreateShortcuts();
  } else if (mode == kModeRemove) {
    RemoveAllShortcutSets();
  }
  ::SHChangeNotify(SHCNE_ASSOCCHANGED, 0, nullptr, nullptr);
  return result;
}

int CPackageExecutor::CreateShortcuts() {
  const int32_t which = TableSwitch(L"SetShortcut", 0);
  const std::wstring folder = TableText(L"IDS_SHORT_CUT_PATH", kTextCapacity);
  if (folder.empty()) return 0;
  const std::wstring managerLink = LinkName(L"IDS_SHORT_CUT_MANAGER_TOOL");
  const std::wstring managerTarget =
      Bounded(programFilesDir + TableText(L"IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL", kTextCapacity), MAX_PATH - 1);
  const std::wstring uninstallLink = LinkName(L"IDS_SHORT_CUT_UNINSTALL");
  const std::wstring uninstallTarget =
      Bounded(programFilesDir + TableText(L"IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", kTextCapacity), MAX_PATH - 1);
  const std::wstring helpLink = LinkName(L"IDS_SHORT_CUT_HELP_DOC");
  const std::wstring helpTarget =
      Bounded(programFilesDir + TableText(L"IDS_SHORT_CUT_TARGET_PATH_HELP_DOC", kTextCapacity), MAX_PATH - 1);
  const std::wstring ebankLink = LinkName(L"IDS_SHORT_CUT_EBANK_PAGE");

  CreateShortcut(folder.c_str(), managerLink.c_str(), managerTarget.c_str(), nullptr, CSIDL_COMMON_PROGRAMS, 0,
                 nullptr);
  if (which & kManagerOnDesktop) {
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::SetShortcut()->Set Desktop shortcut for %s!",
             ToLogText(managerTarget).c_str());
    CreateShortcut(L"", managerLink.c_str(), managerTarget.c_str(), nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, 0,
                   nullptr);
  }
  CreateShortcut(folder.c_str(), uninstallLink.c_str(), uninstallTarget.c_str(), nullptr, CSIDL_COMMON_PROGRAMS, 0,
                 nullptr);
  if (which & kHelpInStartMenu)
    CreateShortcut(folder.c_str(), helpLink.c_str(), helpTarget.c_str(), nullptr, CSIDL_COMMON_PROGRAMS, 0, nullptr);
  if (which & kEbankInStartMenu)
    CreateShortcut(folder.c_str(), ebankLink.c_str(), managerTarget.c_str(), nullptr, CSIDL_COMMON_PROGRAMS, 0,
                   kEbankArguments);
  if (which & kEbankOnDesktop)
    CreateShortcut(L"", ebankLink.c_str(), managerTarget.c_str(), nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, 0,
                   kEbankArguments);
  return 1;
}

int CPackageExecutor::RemoveAllShortcutSets() {
  CPackageParser* parser = CPackageParser::GetInstance();
  DWORD remembered = 0;
  if (!parser->GetLanguageId(&remembered)) remembered = 0;
  for (DWORD language : kProductLanguages) {
    // Switch the tables only; the language marker keeps naming the user's choice.
    parser->GetInstallCfgFile(language, 0);
    RemoveShortcutSet();
    if (language == kLanguageWithFirstGeneration) RemoveShortcutSetV1();
  }
  parser->GetInstallCfgFile(remembered, 1);
  return 0;
}

int CPackageExecutor::RemoveShortcutSet() { return RemoveSet(*this, kCurrentSet); }

int CPackageExecutor::RemoveShortcutSetV1() { return RemoveSet(*this, kFirstGenerationSet); }

void CPackageExecutor::CreateShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName,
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
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to call SHGetSpecialFolderPath, last error: %d.",
             static_cast<int>(::GetLastError()));
    return;
  }
  // The subfolder text carries its own trailing backslash.
  const std::wstring linkDirectory = folder + L"\\" + subDir;
  const std::wstring linkPath = linkDirectory + fileName;
  if (linkPath.size() >= MAX_PATH) {
    // A cut path would put the link somewhere else.
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::CreateShortcut()->Path too long: %s.",
             ToLogText(linkPath).c_str());
    return;
  }
  // Created from the root down; a directory that cannot be created makes
  // the save below fail, which is logged there.
  CreateDirectoryPath(linkDirectory.c_str());

  ScopedComInit com;
  if (!com.usable()) return;
  ScopedComPtr<IShellLinkW> link;
  HRESULT hr =
      ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.ReceiveVoid());
  if (FAILED(hr)) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to create the shell link, error: 0x%08X.",
             static_cast<unsigned>(hr));
    return;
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
    return;
  }
  wchar_t savePath[500] = {};
  std::wcsncpy(savePath, linkPath.c_str(), 499);
  hr = file->Save(savePath, TRUE);
  if (FAILED(hr))
    WriteLog(kLogError, kSource, __LINE__, "CPackageExecutor::CreateShortcut()->Failed to call Save, last error: %d.",
             static_cast<int>(hr));
  // Release hands back the remaining count; a value with the high bit set
  // can only be a broken object.
  const ULONG remaining = file.Reset();
  if (static_cast<LONG>(remaining) < 0)
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::CreateShortcut()->Failed to call Release, last error: %d.",
             static_cast<int>(remaining));
}

void CPackageExecutor::RemoveShortcut(const wchar_t* subDir, const wchar_t* linkFileName, int csidl) {
  const std::wstring folder = SpecialFolder(csidl);
  if (folder.empty()) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::RemoveShortcut()->Failed to call SHGetSpecialFolderPath, last error: %d.",
             static_cast<int>(::GetLastError()));
    return;
  }
  const std::wstring relative = std::wstring(subDir ? subDir : L"") + (linkFileName ? linkFileName : L"");
  const std::wstring path = folder + L"\\" + relative;
  // The link names come from the string tables: never delete anything
  // outside the folder.
  if (!IsContainedRelativePath(relative.c_str()) || path.size() >= MAX_PATH) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::RemoveShortcut()->Refused to delete %s: not a link in its folder.",
             ToLogText(path).c_str());
    return;
  }
  if (!::DeleteFileW(path.c_str()) && ::GetLastError() == ERROR_ACCESS_DENIED)
    MoveToTempAndDeleteAtReboot(path.c_str());
}
