#include "engine/EnviromentChecker.h"

#include <windows.h>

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

bool IsRegistered(const std::wstring& productCode) {
  corvane::ProductInfo info = {};
  return corvane::GetProductInfo(productCode.c_str(), &info) != 0;
}

}  // namespace

int CEnviromentChecker::IsInstalledAtOrBelow(const wchar_t* limitKey) {
  std::wstring productCode = corvane::TableText(L"IDS_OLD_PRODUCT_CODE", 260);
  wchar_t installedText[128] = {};
  int installed = 0;
  if (!corvane::GetCurrentVersion(productCode.c_str(), installedText, 128, &installed) || !installed) return 0;
  // A text that does not parse (a missing limit included) counts as 0.0.0.0.
  corvane::VersionNumber have = {}, limit = {};
  corvane::ParseVersion(installedText, &have);
  corvane::ParseVersion(corvane::TableText(limitKey, 128).c_str(), &limit);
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
  std::wstring productCode = corvane::TableText(L"IDS_OLD_PRODUCT_CODE", 260);
  corvane::ProductInfo info = {};
  if (!corvane::GetProductInfo(productCode.c_str(), &info)) return 1;

  std::wstring program, command;
  if (!ParseUninstallString(info.szUninstallString, &program, &command)) {
    WriteLog(kLogError, kSource, __LINE__,
             "CEnviromentChecker::RemoveOldProduct()->Refused the uninstall command %s: no absolute path of an "
             "existing program.",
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
