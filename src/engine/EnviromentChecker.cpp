#include "engine/EnviromentChecker.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "base/Log.h"
#include "config/UIConfig.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/ScopedProcessInformation.h"
#include "util/StartProgram.h"
#include "util/Utils.h"

namespace {

constexpr const char* kSource = ".\\EnviromentChecker";
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::kLogWarning;

constexpr size_t kMaxCommandLine = 520;

// Whether `program` (an absolute path) lies below Program Files, Program
// Files (x86) or the system Windows directory, where only administrators
// install programs, and no folder on its path is a link. The folders are
// those of the system drive, as the engine's own program-files directory
// is, and those the machine's registration names.
bool LiesInInstalledProgramsFolder(const std::wstring& program) {
  wchar_t full[MAX_PATH] = {};
  const DWORD length = ::GetFullPathNameW(program.c_str(), MAX_PATH, full, nullptr);
  if (length == 0 || length >= MAX_PATH) return false;
  std::vector<std::wstring> folders;
  wchar_t windows[MAX_PATH] = {};
  const UINT windowsLength = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (windowsLength >= 3 && windowsLength < MAX_PATH) {
    folders.push_back(windows);
    const std::wstring drive(windows, 3);
    folders.push_back(drive + L"Program Files");
    folders.push_back(drive + L"Program Files (x86)");
  }
  for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86}) {
    wchar_t path[MAX_PATH] = {};
    if (::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK && path[0]) folders.push_back(path);
  }
  const std::wstring candidate = full;
  bool inside = false;
  for (std::wstring folder : folders) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    inside = inside || (candidate.size() > folder.size() + 1 &&
                        _wcsnicmp(candidate.c_str(), folder.c_str(), folder.size()) == 0 &&
                        candidate[folder.size()] == L'\\');
  }
  return inside && !corvane::PathHasReparsePoint(candidate);
}

bool IsRegistered(const std::wstring& productCode) {
  corvane::ProductInfo info = {};
  return corvane::GetProductInfo(productCode.c_str(), &info) != 0;
}

}  // namespace

int CEnviromentChecker::IsInstalledAtOrBelow(const wchar_t* limitKey) {
  std::wstring productCode = tables_.GetText(L"IDS_OLD_PRODUCT_CODE");
  wchar_t installedText[128] = {};
  int installed = 0;
  if (!corvane::GetCurrentVersion(productCode.c_str(), installedText, 128, &installed) || !installed) return 0;
  // A text that does not parse (a missing limit included) counts as 0.0.0.0.
  corvane::VersionNumber have = {}, limit = {};
  corvane::ParseVersion(installedText, &have);
  corvane::ParseVersion(tables_.GetText(limitKey).c_str(), &limit);
  return corvane::CompareVersion(have, limit) <= 0 ? 1 : 0;
}

int CEnviromentChecker::NeedsPackagedUninstall() { return IsInstalledAtOrBelow(L"IDS_MIN_PRODUCT_WDC_VERSION"); }

int CEnviromentChecker::IsOldProductInstalled() { return IsInstalledAtOrBelow(L"IDS_MAX_OLD_PRODUCT_VERSION"); }

bool CEnviromentChecker::ParseUninstallString(const wchar_t* uninstallString, std::wstring* program,
                                              std::wstring* commandLine) {
  const std::wstring value = uninstallString ? uninstallString : L"";
  std::wstring path, arguments;
  if (!value.empty() && value[0] == L'"') {
    const size_t close = value.find(L'"', 1);
    if (close == std::wstring::npos) return false;
    path = value.substr(1, close - 1);
    arguments = value.substr(close + 1);
    const size_t first = arguments.find_first_not_of(L" \t");
    arguments = first == std::wstring::npos ? std::wstring() : arguments.substr(first);
  } else {
    path = value;
  }
  const bool absolute = path.size() > 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\' &&
                        path.find(L'/') == std::wstring::npos;
  const DWORD attributes = absolute ? ::GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  std::wstring command = L"\"" + path + L"\"" + (arguments.empty() ? std::wstring() : L" " + arguments);
  if (command.size() >= kMaxCommandLine) return false;
  *program = path;
  *commandLine = command;
  return true;
}

int CEnviromentChecker::RemoveOldProduct() {
  std::wstring productCode = tables_.GetText(L"IDS_OLD_PRODUCT_CODE");
  corvane::ProductInfo info = {};
  if (!corvane::GetProductInfo(productCode.c_str(), &info)) return 1;

  std::wstring program, command;
  if (!ParseUninstallString(info.szUninstallString, &program, &command)) {
    WriteLog(kLogError, kSource, __LINE__,
             "CEnviromentChecker::RemoveOldProduct()->Refused the uninstall command %s: no absolute path of an "
             "existing program.",
             corvane::ToLogText(info.szUninstallString).c_str());
  } else if (!LiesInInstalledProgramsFolder(program)) {
    // Started elevated: a program anywhere else may be one the user put
    // there (or reached through a link the user made).
    WriteLog(kLogError, kSource, __LINE__,
             "CEnviromentChecker::RemoveOldProduct()->Refused the uninstall command %s: the program lies outside "
             "Program Files and the Windows directory, or its path holds a link.",
             corvane::ToLogText(info.szUninstallString).c_str());
  } else {
    corvane::ScopedProcessInformation process;
    // By its full path, in its own folder; it shows its own windows.
    if (corvane::StartProgram(program, command, corvane::FolderOf(program), corvane::ProgramWindow::kDefault,
                              &process)) {
      ::WaitForSingleObject(process.process(), INFINITE);
    }
  }
  return IsRegistered(productCode) ? 0 : 1;
}
