#include "app/CorvaneApp.h"

#include <string>

#include "app/AdminCheck.h"
#include "app/CommandLine.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "support/Log.h"
#include "support/SupportLibrary.h"
#include "util/OsUtil.h"

namespace {

constexpr wchar_t kUninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The performance counter when the program's own code first ran: static
// initialisation of this file, before the C++ runtime calls the entry point.
LARGE_INTEGER ReadCounter() {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return counter;
}
const LARGE_INTEGER g_firstInstruction = ReadCounter();

// Milliseconds since then (start-up timing in the log).
unsigned MillisecondsSinceStart() {
  LARGE_INTEGER now = ReadCounter(), frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<unsigned>((now.QuadPart - g_firstInstruction.QuadPart) * 1000 / frequency.QuadPart);
}

// The framework's plain message box: OK, captioned with the application name.
void PlainMessageBox(const wchar_t* text) { ::MessageBoxW(nullptr, text, L"Corvane", MB_OK); }

}  // namespace

CCorvaneApp::CCorvaneApp() {
  // The application object holds one reference to the support library for
  // its whole life; start-up takes a second one for its own duration.
  SupportLibraryStartup();
}

CCorvaneApp::~CCorvaneApp() { SupportLibraryCleanup(); }

BOOL CCorvaneApp::InitInstance() {
  // Set once the package parser may have made its working directory: every
  // way out, the exception path included, removes it again.
  CPackageParser* unpacked = nullptr;
  try {
    // 1. The support library: logger, channel, signature check.
    SupportLibraryStartup();

    // 2. Work from the user's temporary directory.
    wchar_t temp[MAX_PATH] = {};
    if (::GetTempPathW(MAX_PATH, temp)) ::SetCurrentDirectoryW(temp);

    // 3. The system's default language (not the user's).
    m_langId = 1033;
    m_langId = ::GetSystemDefaultLangID();

    // 4. Administrator rights.
    if (!corvane::IsAdministrator()) {
      PlainMessageBox(corvane::InsufficientPermissionsText(static_cast<LANGID>(m_langId)));
      SupportLibraryCleanup();
      return FALSE;
    }

    // 5. Installation mode and silent flag.
    wchar_t module[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    const wchar_t* commandLine = ::GetCommandLineW();
    corvane::CommandLineChoice choice =
        corvane::ParseCommandLine(commandLine ? commandLine : L"", std::wstring(module, n < MAX_PATH ? n : 0));
    m_installationMode = choice.mode;
    m_silent = choice.silent;
    WriteLog(1, ".\\Corvane", __LINE__, "CCorvaneApp::InitInstance()->Installation mode: %d.", m_installationMode);

    // 6. The installed uninstaller only starts its temporary copy.
    if (m_installationMode == corvane::kModeLaunchUninstallCopy) {
      BOOL started = RunUninstallationCopy();
      SupportLibraryCleanup();
      return started;
    }

    // 7. Unpack the package.
    CPackageParser* parser = CPackageParser::GetInstance();
    unpacked = parser;
    if (!parser->Initialize()) {
      PlainMessageBox(L"\u91ca\u653e\u8d44\u6e90\u5931\u8d25!!!");
      parser->Finalize();
      SupportLibraryCleanup();
      return FALSE;
    }

    // 8. The texts of the system language.
    parser->GetInstallCfgFile(m_langId, 1);

    // 9. The uninstaller speaks the language the product was installed in.
    if (m_installationMode == corvane::kModeUninstall) {
      DWORD installed = 0;
      if (GetInstalledLanguage(&installed)) parser->GetInstallCfgFile(installed, 1);
    }

    // 10. A configured silent installation.
    int32_t hide = 0;
    corvane::CUIConfig::GetInstance()->GetHex(L"HideMainUi", &hide, 0);
    if (hide == 1 && m_installationMode == corvane::kModeInstall) m_silent = 1;

    WriteLog(1, ".\\Corvane", __LINE__, "CCorvaneApp::InitInstance()->Start-up took %u ms.", MillisecondsSinceStart());

    // The version gate, the instance lock and the wizard follow here.

    // 16-17. Remove the working directory; release the library.
    parser->Finalize();
    SupportLibraryCleanup();
    return FALSE;
  } catch (...) {
    PlainMessageBox(L"Sorry, exception caught!");
    try {
      if (unpacked) unpacked->Finalize();
    } catch (...) {
    }
    SupportLibraryCleanup();
    return FALSE;
  }
}

BOOL CCorvaneApp::GetInstalledLanguage(DWORD* langId) {
  wchar_t productCode[128] = {};
  uint32_t capacity = 128;
  if (!corvane::CUIConfig::GetInstance()->GetString(L"IDS_PRODUCT_CODE", productCode, &capacity)) {
    WriteLog(3, ".\\Corvane", __LINE__,
             "Enter CPackageExecutor::CheckEnviroment()->Failed to get product code, last error: %d!",
             static_cast<int>(::GetLastError()));
    return FALSE;
  }
  std::wstring key = std::wstring(kUninstallKey) + productCode;
  // The uninstall entry lives in the 32-bit view on 64-bit Windows.
  REGSAM view = corvane::Is64BitOs() ? KEY_WOW64_32KEY : 0;
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | view, &handle) != ERROR_SUCCESS)
    return FALSE;
  DWORD value = 0, size = sizeof value, type = 0;
  LONG rc = ::RegQueryValueExW(handle, L"Language", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  ::RegCloseKey(handle);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return FALSE;
  *langId = value;
  return TRUE;
}

int CCorvaneApp::ExitInstance() {
  if (m_instanceMutex) {
    ::CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
  }
  // The copy that ran the uninstallation removes itself, however start-up ended.
  if (m_installationMode == corvane::kModeUninstall) SelfDelete();
  return 0;
}
