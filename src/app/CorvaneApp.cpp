#include "app/CorvaneApp.h"

#include <cwchar>
#include <string>

#include "app/CommandLine.h"
#include "app/UnattendedRun.h"
#include "base/Log.h"
#include "base/Product.h"
#include "config/UIConfig.h"
#include "engine/Detection.h"
#include "package/PackageParser.h"
#include "support/InstallLog.h"
#include "support/KySync.h"
#include "support/SupportLibrary.h"
#include "ui/CorvaneDlg.h"
#include "ui/Dialog.h"
#include "ui/LocalizedMessageBox.h"
#include "ui/SelectLangDlg.h"
#include "util/AdminCheck.h"
#include "util/ExitCodes.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/OwnImage.h"
#include "util/Unattended.h"
#include "util/Utils.h"

namespace {

constexpr const char* kSource = ".\\Corvane";
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::kLogWarning;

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
// Nothing is shown in an unattended run.
void PlainMessageBox(const wchar_t* text) {
  if (!corvane::IsUnattended()) corvane::ui::MessageBox(nullptr, text);
}

// The message box of start-up in the active language.
// An unattended run answers No (OK boxes ignore the answer).
int AskUser(const wchar_t* text, const wchar_t* caption, UINT style) {
  if (corvane::IsUnattended()) return IDNO;
  return corvane::ShowLocalizedMessageBox(nullptr, text, caption, style);
}

}  // namespace

CCorvaneApp::CCorvaneApp() {
  // The application object holds one reference to the support library for
  // its whole life; start-up takes a second one for its own duration.
  SupportLibraryStartup();
  OpenLogFile();
}

CCorvaneApp::~CCorvaneApp() {
  SupportLibraryCleanup();
  corvane::CloseInstallLog();
}

void CCorvaneApp::OpenLogFile() {
  // "/LOG=<file>": every record from here to the exit code also goes into
  // that file. A file that cannot be used is said on the log channel, and
  // the run goes on without it.
  const wchar_t* commandLine = ::GetCommandLineW();
  std::wstring requested;
  corvane::SplitLogArgument(commandLine ? commandLine : L"", &requested, nullptr);
  if (requested.empty()) return;
  const DWORD error = corvane::OpenInstallLog(requested, &logFile_);
  if (error != 0) {
    WriteLog(kLogError, kSource, __LINE__, "CCorvaneApp::CCorvaneApp()->Cannot write the log file %s, last error: %d.",
             corvane::ToLogText(requested).c_str(), static_cast<int>(error));
    logFile_.clear();
  }
}

BOOL CCorvaneApp::InitInstance() {
  // Set once the package parser may have made its working directory: every
  // way out, the exception path included, removes it again.
  CPackageParser* unpacked = nullptr;
  try {
    // 1. The support library: logger, channel, signature check.
    SupportLibraryStartup();

    // 2. Work from the system directory. (Not from the user's temporary
    // directory: every program this elevated process starts would find its
    // DLLs and files there, in a folder the user's programs can write to.)
    wchar_t system[MAX_PATH] = {};
    const UINT systemLength = ::GetSystemDirectoryW(system, MAX_PATH);
    if (systemLength && systemLength < MAX_PATH) ::SetCurrentDirectoryW(system);

    // 3. The system's default language (not the user's).
    langId_ = 1033;
    langId_ = ::GetSystemDefaultLangID();

    // 4. Administrator rights. (/QUIET is looked for first: an unattended
    // run shows no message, this one included.)
    const wchar_t* rawCommandLine = ::GetCommandLineW();
    corvane::SetUnattended(corvane::ParseCommandLine(rawCommandLine ? rawCommandLine : L"", L"").quiet != 0);
    if (!corvane::IsAdministrator()) {
      PlainMessageBox(corvane::InsufficientPermissionsText(static_cast<LANGID>(langId_)));
      exitCode_ = corvane::kExitNotAdministrator;
      SupportLibraryCleanup();
      return FALSE;
    }
    // 5. Installation mode and silent flag.
    wchar_t module[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    const wchar_t* commandLine = ::GetCommandLineW();
    corvane::CommandLineChoice choice =
        corvane::ParseCommandLine(commandLine ? commandLine : L"", std::wstring(module, n < MAX_PATH ? n : 0));
    installationMode_ = choice.mode;
    silent_ = choice.silent;
    quiet_ = choice.quiet;
    WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneApp::InitInstance()->Installation mode: %d.", installationMode_);

    // The program's own file, held since the first instruction
    // (WinMain.cpp): the uninstaller and the uninstallation copy are
    // written from it. An installation or a copy without it ends here,
    // before anything is unpacked: its product would have no uninstaller.
    if (!corvane::HoldOwnImageFile()) {
      WriteLog(kLogError, kSource, __LINE__,
               "CCorvaneApp::InitInstance()->Failed to hold the program's own file, last error: %d.",
               static_cast<int>(::GetLastError()));
      if (installationMode_ != corvane::kModeUninstall) {
        exitCode_ = corvane::kExitFailed;
        SupportLibraryCleanup();
        return FALSE;
      }
    }

    // 6. The installed uninstaller only starts its temporary copy.
    if (installationMode_ == corvane::kModeLaunchUninstallCopy) {
      BOOL started = RunUninstallationCopy();
      exitCode_ = !started ? corvane::kExitFailed : (quiet_ ? copyExitCode_ : corvane::kExitSuccess);
      SupportLibraryCleanup();
      return started;
    }

    // 7. Unpack the package.
    CPackageParser* parser = CPackageParser::GetInstance();
    unpacked = parser;
    if (!parser->Initialize()) {
      exitCode_ = corvane::kExitFailed;
      PlainMessageBox(L"\u91ca\u653e\u8d44\u6e90\u5931\u8d25!!!");
      parser->Finalize();
      SupportLibraryCleanup();
      return FALSE;
    }

    // 8. The texts of the system language.
    parser->GetInstallCfgFile(langId_, 1);

    // 9. The uninstaller speaks the language the product was installed in.
    if (installationMode_ == corvane::kModeUninstall) {
      DWORD installed = 0;
      if (GetInstalledLanguage(&installed)) parser->GetInstallCfgFile(installed, 1);
    }

    // 10. A configured silent installation.
    int32_t hide = 0;
    corvane::CUIConfig::GetInstance()->GetHex(L"HideMainUi", &hide, 0);
    if (hide == 1 && installationMode_ == corvane::kModeInstall) silent_ = 1;

    WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneApp::InitInstance()->Start-up took %u ms.",
             MillisecondsSinceStart());

    BOOL result = FALSE;
    if (PassesVersionGate() && PassesInstanceCheck()) {
      CreateInstanceMutex();
      // 14. The language dialog of an interactive installation.
      int32_t langSwitch = 0;
      corvane::CUIConfig::GetInstance()->GetHex(L"LangSwitch", &langSwitch, 0);
      INT_PTR language = IDOK;
      if (langSwitch == 1 && installationMode_ == corvane::kModeInstall && !silent_) language = RunLanguageDialog();
      if (language != IDOK) {
        // Cancel is the user's choice; a dialog that could not be created
        // (no display, a broken template) is a failure, as for the wizard.
        if (language == -1)
          WriteLog(kLogError, kSource, __LINE__,
                   "CCorvaneApp::InitInstance()->Failed to create the language dialog, last error: %d.",
                   static_cast<int>(::GetLastError()));
        exitCode_ = language == -1 ? corvane::kExitFailed : corvane::kExitUserCancelled;
      } else if (quiet_ && (installationMode_ == corvane::kModeInstall ||
                            installationMode_ == corvane::kModeUninstall)) {
        // 15. Unattended: the engine runs here, with no window at all.
        exitCode_ = corvane::app::RunUnattended(installationMode_);
        result = TRUE;
      } else {
        // 15. The wizard.
        WriteLog(kLogInfo, kSource, __LINE__,
                 "CCorvaneApp::InitInstance()->Installation mode(passed to CCorvaneDlg): %d.", installationMode_);
        CCorvaneDlg dialog(installationMode_, silent_, nullptr);
        if (dialog.DoModal() == -1) {
          // The wizard could not be created (no display, a broken template):
          // nothing was done, and nobody refused anything.
          WriteLog(kLogError, kSource, __LINE__,
                   "CCorvaneApp::InitInstance()->Failed to create the wizard, last error: %d.",
                   static_cast<int>(::GetLastError()));
          exitCode_ = corvane::kExitFailed;
        } else {
          exitCode_ = dialog.GetExitCode();
        }
        result = TRUE;
      }
    }

    // 16-17. Remove the working directory; release the library.
    parser->Finalize();
    SupportLibraryCleanup();
    return result;
  } catch (...) {
    exitCode_ = corvane::kExitFailed;
    PlainMessageBox(L"Sorry, exception caught!");
    try {
      if (unpacked) unpacked->Finalize();
    } catch (...) {
    }
    SupportLibraryCleanup();
    return FALSE;
  }
}

bool CCorvaneApp::PassesVersionGate() {
  // 11. Mode 1 only: an installed newer version ends the installer; the same
  // version is installed again only when the user agrees (or nobody is asked).
  if (installationMode_ != corvane::kModeInstall) return true;
  std::wstring caption = corvane::TableText(L"IDS_MAIN_UI_INSTALL_TITLE");
  int gate = 0;
  CheckEnviroment(&gate);
  if (gate == 4) {
    if (!silent_) AskUser(corvane::TableText(L"IDS_HIGHER_VERSION_INSTALLED").c_str(), caption.c_str(), 0);
    exitCode_ = corvane::kExitNewerInstalled;
    return false;
  }
  if (gate == 2 && !silent_ &&
      AskUser(corvane::TableText(L"IDS_EQUAL_VERSION_INSTALLED").c_str(), caption.c_str(),
              MB_YESNO | MB_ICONINFORMATION) != IDYES) {
    exitCode_ = corvane::kExitUserCancelled;
    return false;
  }
  return true;
}

bool CCorvaneApp::PassesInstanceCheck() {
  // 12. One installer or uninstaller of the product at a time; the message
  // shows in silent runs too.
  BOOL running = FALSE;
  IsInstanceRunning(&running);
  if (!running) return true;
  WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneApp::InitInstance()-Instance has already been existed!");
  std::wstring caption = corvane::TableText(
      installationMode_ == corvane::kModeUninstall ? L"IDS_MAIN_UI_UNINSTALL_TITLE" : L"IDS_MAIN_UI_INSTALL_TITLE");
  AskUser(corvane::TableText(L"IDS_INSTANCE_EXISTED").c_str(), caption.c_str(), MB_OK | MB_ICONINFORMATION);
  exitCode_ = corvane::kExitAnotherInstance;
  return false;
}

BOOL CCorvaneApp::CheckEnviroment(int* result) {
  return corvane::engine::CheckInstalledVersion(*corvane::CUIConfig::GetInstance(), result) ? TRUE : FALSE;
}

BOOL CCorvaneApp::IsInstanceRunning(BOOL* running) {
  *running = corvane::engine::IsInstanceRunning(*corvane::CUIConfig::GetInstance()) ? TRUE : FALSE;
  return TRUE;
}

void CCorvaneApp::CreateInstanceMutex() {
  instanceMutex_ = corvane::engine::CreateInstanceMutex(*corvane::CUIConfig::GetInstance());
}

INT_PTR CCorvaneApp::RunLanguageDialog() {
  // Every selection change loads that language's tables at once; OK keeps
  // the last choice.
  CSelectLangDlg dialog(nullptr);
  return dialog.DoModal();
}

BOOL CCorvaneApp::GetInstalledLanguage(DWORD* langId) {
  return corvane::engine::GetInstalledLanguage(*corvane::CUIConfig::GetInstance(), langId) ? TRUE : FALSE;
}

int CCorvaneApp::ExitInstance() {
  if (instanceMutex_) {
    ::CloseHandle(instanceMutex_);
    instanceMutex_ = nullptr;
  }
  // The copy that ran the uninstallation removes itself, however start-up ended.
  if (installationMode_ == corvane::kModeUninstall) SelfDelete();
  // The last record of the run (and the last line of a /LOG file).
  WriteLog(kLogInfo, kSource, __LINE__, "CCorvaneApp::ExitInstance()->Exit code: %d.", exitCode_);
  return exitCode_;
}
