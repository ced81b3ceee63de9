// The engine object: its context, the two runs and the older-product phase.
#include "engine/PackageExecutor.h"

#include "base/Log.h"
#include "base/Product.h"
#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "engine/Context.h"
#include "engine/EnviromentChecker.h"
#include "engine/Items.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/OsUtil.h"
#include "util/ScopedProcessInformation.h"
#include "util/StartProgram.h"

namespace {
constexpr const char* kSource = ".\\PackageExecutor";
constexpr const char* kWizardSource = ".\\CorvaneDlg";

// Always the 32-bit program-files directory of the system drive, whatever
// the shell reports: the drive root of the Windows directory plus the folder
// name for this process's word size. Empty when the Windows directory
// cannot be read: nothing is then built on it.
std::wstring ProgramFilesDirectory() {
  wchar_t windows[MAX_PATH] = {};
  const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (length < 3 || length >= MAX_PATH) {
    WriteLog(corvane::kLogError, kSource, __LINE__,
             "CPackageExecutor::CPackageExecutor()->Failed to get the Windows directory, last error: %d.",
             static_cast<int>(::GetLastError()));
    return std::wstring();
  }
  std::wstring directory(windows, 3);
  directory += corvane::IsWow64() ? corvane::kProgramFilesX86Folder : corvane::kProgramFilesFolder;
  directory += L'\\';
  return directory;
}

}  // namespace

CPackageExecutor::CPackageExecutor(CProgressObserver* progressObserver)
    : observer(progressObserver), programFilesDir(ProgramFilesDirectory()), needReboot(0), cancelled(0) {
  context_ = std::make_unique<corvane::engine::Context>(*corvane::CInstallConfig::GetInstance(),
                                                       *corvane::CUIConfig::GetInstance(),
                                                       *CPackageParser::GetInstance(), programFilesDir, observer);
}

CPackageExecutor::~CPackageExecutor() = default;

void CPackageExecutor::RequestStop() { context_->stopRequested = true; }

int CPackageExecutor::RunPlan(corvane::engine::Plan plan) {
  context_->programFilesDir = programFilesDir;
  context_->host = observer;
  context_->needReboot = false;
  outcome_ = corvane::engine::Runner::Run(plan, *context_);
  needReboot = outcome_.needReboot ? 1 : 0;
  cancelled = outcome_.result == corvane::decisions::RunResult::kCancelled ? 1 : 0;
  return outcome_.result == corvane::decisions::RunResult::kSucceeded ? 1 : 0;
}

int CPackageExecutor::Install() { return RunPlan(corvane::engine::InstallPlan()); }

int CPackageExecutor::Uninstall() { return RunPlan(corvane::engine::RemovalPlan()); }

CPackageExecutor::OlderProducts CPackageExecutor::RemoveOlderProducts() {
  CEnviromentChecker checker(context_->tables);
  // An older generation at or below the lowest limit: the uninstaller
  // carried in the package removes it, silently.
  if (checker.NeedsPackagedUninstall() == 1) {
    const std::wstring program = context_->ExtractDir() + L"Uninstall.exe";
    const std::wstring command = L"\"" + program + L"\" /UNINSTALL /SILENT";
    corvane::ScopedProcessInformation process;
    // By its full path, in its own folder (the working directory).
    if (command.size() >= 520 || !corvane::StartProgram(program, command, corvane::FolderOf(program),
                                                        corvane::ProgramWindow::kDefault, &process)) {
      WriteLog(corvane::kLogError, kWizardSource, __LINE__, "Create UNinstall Process Failed");
      return OlderProducts::kCannotStart;
    }
    const DWORD wait = ::WaitForSingleObject(process.process(), INFINITE);
    WriteLog(corvane::kLogInfo, kWizardSource, __LINE__, "Create UNinstall Process WaitForSingleObject %08X",
             static_cast<unsigned>(wait));
  }

  // An older version at or below the second limit: removed with its own
  // uninstall command when the tables allow it and the host agrees.
  if (context_->Switch(L"UninstallOldProduct", 0) != 0 && checker.IsOldProductInstalled() == 1) {
    if (!observer || !observer->MayRemoveOlderProduct()) return OlderProducts::kDeclined;
    observer->OnStage(L"IDS_UNINSTALLING_OLD_PRODUCT");
    if (checker.RemoveOldProduct() == 0) {
      observer->OnStage(L"IDS_UNINSTALL_OL_PRODUCT_FAILED");
      return OlderProducts::kFailed;
    }
    observer->OnStage(L"IDS_UNINSTALL_OLD_PRODUCT_OK");
  }
  return OlderProducts::kNone;
}

void CPackageExecutor::OpenUrlWhenInstalled() {
  context_->programFilesDir = programFilesDir;
  corvane::engine::OpenBankPageWhenInstalled(*context_);
}
