#include "app/CorvaneApp.h"

#include <string>

#include "app/CommandLine.h"

BOOL CCorvaneApp::InitInstance() {
  wchar_t module[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
  const wchar_t* commandLine = ::GetCommandLineW();
  corvane::CommandLineChoice choice =
      corvane::ParseCommandLine(commandLine ? commandLine : L"", std::wstring(module, n < MAX_PATH ? n : 0));
  m_installationMode = choice.mode;
  m_silent = choice.silent;
  // Unpacking the package and the wizard follow here.
  return FALSE;
}

int CCorvaneApp::ExitInstance() {
  if (m_instanceMutex) {
    ::CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
  }
  return 0;
}
