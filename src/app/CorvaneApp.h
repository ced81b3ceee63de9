// The application object: the whole life of the installer process.
#pragma once

#include <windows.h>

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

  // Reads the LANGID the product was installed with (the uninstall entry's
  // "Language" value). TRUE when read.
  BOOL GetInstalledLanguage(DWORD* langId);

  // Copies the program to a temporary place and starts the copy with
  // "/UNINSTALL". TRUE when the copy was made and started.
  BOOL RunUninstallationCopy();
  // Prepares a hidden command processor that deletes the program's own file
  // once this process has ended (and queues the deletion for the next
  // restart as well). TRUE when that process was created; it runs from
  // LetSelfDeleteRun() on, which the program calls as its very last act.
  BOOL SelfDelete();
  static void LetSelfDeleteRun();

  int GetInstallationMode() const { return m_installationMode; }
  int IsSilent() const { return m_silent; }

 private:
  HANDLE m_instanceMutex = nullptr;
  int m_installationMode = 1;
  int m_silent = 0;
  DWORD m_langId = 1033;
};
