// The application object: the whole life of the installer process.
#pragma once

#include <windows.h>

#include <string>

// The command line that deletes the uninstallation copy `file` (and its
// folder, unless empty) through the command processor `shell`; empty when a
// path holds a character the command processor would not read as part of a
// name (% ^ & | < > ").
std::wstring SelfDeleteCommandLine(const std::wstring& shell, const std::wstring& file, const std::wstring& folder);

class CCorvaneApp {
 public:
  CCorvaneApp();
  virtual ~CCorvaneApp();
  CCorvaneApp(const CCorvaneApp&) = delete;
  CCorvaneApp& operator=(const CCorvaneApp&) = delete;

  // Start-up. 0 ends the process at once; 1 after the wizard has run.
  virtual BOOL InitInstance();
  // Clean-up after InitInstance, whatever it returned; gives the exit code.
  virtual int ExitInstance();

  // The version gate: the installed version of the product against the
  // installer's own. TRUE when the check was made; *result is then 1 (not
  // installed), 2 (same version), 3 (older installed) or 4 (newer installed),
  // and stays 0 when the check could not be made.
  BOOL CheckEnviroment(int* result);
  // Whether another installer or uninstaller of the product runs (its
  // instance mutex exists).
  BOOL IsInstanceRunning(BOOL* running);
  void CreateInstanceMutex();
  // The language dialog before the wizard; IDOK when a language was chosen.
  virtual INT_PTR RunLanguageDialog();

  // The process exit code (util/ExitCodes.h) set by start-up and the wizard.
  int GetExitCode() const { return exitCode_; }

  // Reads the LANGID the product was installed with (the uninstall entry's
  // "Language" value). TRUE when read.
  BOOL GetInstalledLanguage(DWORD* langId);

  // Copies the program (from its own file as held since start-up) into a
  // private folder (below the Windows directory in an elevated run) and
  // starts the copy with "/UNINSTALL" (followed by "/QUIET" or "/SILENT" when
  // this run has it, and by this run's "/LOG=" file).
  // TRUE when the copy was made and started. An unattended run waits for the
  // copy and takes its exit code.
  BOOL RunUninstallationCopy();
  // Prepares a hidden command processor that deletes the program's own file
  // once this process has ended (and queues the deletion for the next
  // restart as well). TRUE when that process was created; it runs from
  // LetSelfDeleteRun() on, which the program calls as its very last act.
  BOOL SelfDelete();
  static void LetSelfDeleteRun();

  int GetInstallationMode() const { return installationMode_; }
  int IsSilent() const { return silent_; }

 private:
  HANDLE instanceMutex_ = nullptr;
  int installationMode_ = 1;
  int silent_ = 0;
  int quiet_ = 0;
  int copyExitCode_ = 0;  // the uninstallation copy's, when waited for
  std::wstring logFile_;  // full path of the "/LOG=" file being written, if any
  DWORD langId_ = 1033;
  int exitCode_ = 1603;

  // Opens the file of "/LOG=<file>", if the command line has one.
  void OpenLogFile();
  // Steps of start-up that may end it; false sets the exit code.
  bool PassesVersionGate();
  bool PassesInstanceCheck();
};
