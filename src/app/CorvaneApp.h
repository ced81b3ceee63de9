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

  int GetInstallationMode() const { return m_installationMode; }
  int IsSilent() const { return m_silent; }

 private:
  HANDLE m_instanceMutex = nullptr;
  int m_installationMode = 1;
  int m_silent = 0;
  DWORD m_langId = 1033;
};
