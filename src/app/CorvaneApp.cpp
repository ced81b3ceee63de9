#include "app/CorvaneApp.h"

#include <string>

#include "app/CommandLine.h"
#include "support/Log.h"
#include "support/SupportLibrary.h"

CCorvaneApp::CCorvaneApp() {
  // The application object holds one reference to the support library for
  // its whole life; start-up takes a second one for its own duration.
  SupportLibraryStartup();
}

CCorvaneApp::~CCorvaneApp() { SupportLibraryCleanup(); }

BOOL CCorvaneApp::InitInstance() {
  try {
    SupportLibraryStartup();

    wchar_t module[MAX_PATH] = {};
    DWORD n = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    const wchar_t* commandLine = ::GetCommandLineW();
    corvane::CommandLineChoice choice =
        corvane::ParseCommandLine(commandLine ? commandLine : L"", std::wstring(module, n < MAX_PATH ? n : 0));
    m_installationMode = choice.mode;
    m_silent = choice.silent;
    WriteLog(1, ".\\Corvane", __LINE__, "CCorvaneApp::InitInstance()->Installation mode: %d.", m_installationMode);

    // Unpacking the package and the wizard follow here.
    SupportLibraryCleanup();
    return FALSE;
  } catch (...) {
    ::MessageBoxW(nullptr, L"Sorry, exception caught!", L"Corvane", MB_OK);
    SupportLibraryCleanup();
    return FALSE;
  }
}

int CCorvaneApp::ExitInstance() {
  if (m_instanceMutex) {
    ::CloseHandle(m_instanceMutex);
    m_instanceMutex = nullptr;
  }
  return 0;
}
