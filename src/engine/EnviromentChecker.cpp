#include "engine/EnviromentChecker.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "config/UIConfig.h"
#include "util/ScopedProcessInformation.h"
#include "util/Utils.h"

namespace {

constexpr size_t kMaxCommandLine = 520;

std::wstring Text(const wchar_t* key, uint32_t capacity) {
  return corvane::CUIConfig::GetInstance()->GetText(key, capacity);
}

bool IsRegistered(const std::wstring& productCode) {
  corvane::ProductInfo info = {};
  return corvane::GetProductInfo(productCode.c_str(), &info) != 0;
}

}  // namespace

int CEnviromentChecker::IsInstalledAtOrBelow(const wchar_t* limitKey) {
  std::wstring productCode = Text(L"IDS_OLD_PRODUCT_CODE", 260);
  wchar_t installedText[128] = {};
  int installed = 0;
  if (!corvane::GetCurrentVersion(productCode.c_str(), installedText, 128, &installed) || !installed) return 0;
  // A text that does not parse (a missing limit included) counts as 0.0.0.0.
  corvane::VersionNumber have = {}, limit = {};
  corvane::ParseVersion(installedText, &have);
  corvane::ParseVersion(Text(limitKey, 128).c_str(), &limit);
  return corvane::CompareVersion(have, limit) <= 0 ? 1 : 0;
}

int CEnviromentChecker::NeedsPackagedUninstall() { return IsInstalledAtOrBelow(L"IDS_MIN_PRODUCT_WDC_VERSION"); }

int CEnviromentChecker::IsOldProductInstalled() { return IsInstalledAtOrBelow(L"IDS_MAX_OLD_PRODUCT_VERSION"); }

std::wstring CEnviromentChecker::UninstallCommandLine(const wchar_t* uninstallString) {
  std::wstring value = uninstallString ? uninstallString : L"";
  std::wstring command = (!value.empty() && value[0] == L'"') ? value : L"\"" + value + L"\"";
  if (command.size() >= kMaxCommandLine) return std::wstring();
  return command;
}

int CEnviromentChecker::RemoveOldProduct() {
  std::wstring productCode = Text(L"IDS_OLD_PRODUCT_CODE", 260);
  corvane::ProductInfo info = {};
  if (!corvane::GetProductInfo(productCode.c_str(), &info)) return 1;

  std::wstring command = UninstallCommandLine(info.szUninstallString);
  if (!command.empty()) {
    std::vector<wchar_t> mutableCommand(command.begin(), command.end());
    mutableCommand.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    corvane::ScopedProcessInformation process;
    if (::CreateProcessW(nullptr, mutableCommand.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         process.Receive())) {
      ::WaitForSingleObject(process.process(), INFINITE);
    }
  }
  return IsRegistered(productCode) ? 0 : 1;
}
