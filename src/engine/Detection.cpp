#include "engine/Detection.h"

#include "base/Log.h"
#include "base/Product.h"
#include "config/UIConfig.h"
#include "core/run_decisions.h"
#include "support/KySync.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedRegKey.h"
#include "util/Utils.h"

namespace corvane::engine {
namespace {

// The start-up's lines: they name the application object.
constexpr const char* kSource = ".\\Corvane";

// The product code (IDS_PRODUCT_CODE, at most 128 characters); a failed
// lookup is logged.
bool LookUpProductCode(CUIConfig& tables, wchar_t (&productCode)[128]) {
  uint32_t capacity = 128;
  if (tables.GetString(L"IDS_PRODUCT_CODE", productCode, &capacity)) return true;
  WriteLog(kLogError, kSource, __LINE__,
           "Enter CPackageExecutor::CheckEnviroment()->Failed to get product code, last error: %d!",
           static_cast<int>(::GetLastError()));
  return false;
}

std::u16string Portable(const wchar_t* text) {
  std::u16string out;
  for (; text && *text; ++text) out.push_back(static_cast<char16_t>(*text));
  return out;
}

}  // namespace

bool CheckInstalledVersion(CUIConfig& tables, int* result) {
  *result = 0;
  wchar_t productCode[128] = {};
  if (!LookUpProductCode(tables, productCode)) return false;
  wchar_t installedVersion[64] = {};
  int installed = 0;
  if (!GetCurrentVersion(productCode, installedVersion, 64, &installed)) {
    WriteLog(kLogError, kSource, __LINE__,
             "Enter CPackageExecutor::CheckEnviroment()->Failed to get product version, last error: %d!",
             static_cast<int>(::GetLastError()));
    return false;
  }
  decisions::Version ours;
  decisions::ParseVersion(Portable(kProductVersion), &ours);
  *result = static_cast<int>(decisions::DecideVersionGate(installed != 0, Portable(installedVersion), ours));
  return true;
}

std::wstring InstanceName(CUIConfig& tables) {
  wchar_t productCode[128] = {};
  uint32_t capacity = 128;
  tables.GetString(L"IDS_PRODUCT_CODE", productCode, &capacity);
  // The name is made in the system's ANSI code page (at most 128 bytes).
  char ansi[129] = {};
  int bytes = ::WideCharToMultiByte(CP_ACP, 0, productCode, -1, ansi, 128, nullptr, nullptr);
  if (bytes <= 0) ansi[0] = 0;
  std::string name = ansi;
  int32_t dualVendor = 0;
  tables.GetHex(L"DualVendor", &dualVendor, 0);
  if (dualVendor == 0) name += "_OLD_V2";
  std::wstring wide(name.size() + 1, L'\0');
  int n = ::MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, &wide[0], static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

bool IsInstanceRunning(CUIConfig& tables) {
  HANDLE mutex = nullptr;
  bool trusted = false;
  const std::wstring name = InstanceName(tables);
  const uint32_t status = KyMutexOpenChecked(name.c_str(), &mutex, &trusted);
  if (status == 0 && mutex) {
    ::CloseHandle(mutex);
    if (trusted) return true;
    // Anybody may create an object of that name first; only an installer
    // (Administrators or SYSTEM) can give it the owner ours have. Anyone
    // else's would otherwise keep every installation and removal away.
    WriteLog(kLogWarning, kSource, __LINE__,
             "CCorvaneApp::IsInstanceRunning()->The instance mutex %s belongs to somebody else, not to an "
             "installer: going on as the only instance.",
             ToLogText(name.c_str()).c_str());
  } else if (status == ERROR_ACCESS_DENIED) {
    WriteLog(kLogWarning, kSource, __LINE__,
             "CCorvaneApp::IsInstanceRunning()->The instance mutex %s is closed to administrators, so no installer "
             "made it: going on as the only instance.",
             ToLogText(name.c_str()).c_str());
  }
  return false;
}

HANDLE CreateInstanceMutex(CUIConfig& tables) {
  HANDLE mutex = nullptr;
  return KyMutexCreateAdminOnly(InstanceName(tables).c_str(), &mutex) == 0 ? mutex : nullptr;
}

bool GetInstalledLanguage(CUIConfig& tables, DWORD* langId) {
  wchar_t productCode[128] = {};
  if (!LookUpProductCode(tables, productCode)) return false;
  const std::wstring key = std::wstring(kUninstallKey) + productCode;
  // The uninstall entry lives in the 32-bit view on 64-bit Windows.
  const REGSAM view = Is64BitOs() ? KEY_WOW64_32KEY : 0;
  ScopedRegKey handle;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, handle.Receive()) != ERROR_SUCCESS)
    return false;
  DWORD value = 0, size = sizeof value, type = 0;
  const LONG rc = ::RegQueryValueExW(handle.Get(), L"Language", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return false;
  *langId = value;
  return true;
}

}  // namespace corvane::engine
