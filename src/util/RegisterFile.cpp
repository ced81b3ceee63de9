// COM registration of product files through the system's regsvr32.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedProcessInformation.h"
#include "util/StartProgram.h"
#include "util/Utils.h"

namespace corvane {

namespace {

constexpr const char* kSource = ".\\Utils";
constexpr size_t kCommandLineCapacity = 520;  // characters, terminator included
// How long a regsvr32 may take before its registration counts as failed: a
// slow machine (a virus scanner looking at every new DLL, a loaded terminal
// server) takes seconds for one server.
constexpr DWORD kRegsvr32Deadline = 20000;  // ms

}  // namespace

int RegisterFile(const wchar_t* path, bool is64Bit, bool registerServer) {
  const bool wow64 = IsWow64() != 0;
  // A 32-bit system cannot load a 64-bit server.
  if (!wow64 && is64Bit) return 0;
  if (!path) return 0;

  // The SysWOW64 copy registers a 32-bit server in the 32-bit view; the native
  // one a 64-bit server in the 64-bit view. Both folders come from the system
  // itself: on a terminal server the "Windows directory" of a program that
  // is not Terminal-Server-aware is a folder of the user's.
  wchar_t system[MAX_PATH] = {};
  const UINT length = wow64 && !is64Bit ? ::GetSystemWow64DirectoryW(system, MAX_PATH)
                                        : ::GetSystemDirectoryW(system, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 0;
  const std::wstring folder = system;
  std::wstring program = folder + L"\\regsvr32.exe";
  std::wstring commandLine = program;
  if (!registerServer) commandLine += L" /u ";
  commandLine += L" /s \"";
  commandLine += path;
  commandLine += L"\"";
  // The command line lives in a buffer of 520 characters; a longer one (a
  // very long path) is not cut into a command for some other file.
  if (commandLine.size() >= kCommandLineCapacity) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::RegisterFile->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(ERROR_FILENAME_EXCED_RANGE));
    return 0;
  }
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::RegisterFile(), Create process, command line: %s.",
           ToLogText(commandLine).c_str());

  ScopedProcessInformation process;
  bool started = false;
  DWORD startError = 0;
  {
    // "System32" must name the native directory for the 64-bit regsvr32,
    // also when the caller left redirection on.
    ScopedWow64FsRedirectionOff nativeSystem32;
    // The program is named by its full path, so a Windows directory with a
    // blank in its name cannot make the system try a shorter program name.
    // It works in its own folder, the system directory: the server's
    // dependencies are looked for in the current folder too, which must be
    // none the user's programs can write to.
    started = StartProgram(program, commandLine, folder, ProgramWindow::kHidden, &process);
    startError = ::GetLastError();
  }
  if (!started) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageExecutor::RegisterFile->Failed to call CreateProcess, last error: %d.",
             static_cast<int>(startError));
    return 0;
  }

  const DWORD waited = ::WaitForSingleObject(process.process(), kRegsvr32Deadline);
  DWORD exitCode = 0;
  if (!::GetExitCodeProcess(process.process(), &exitCode)) exitCode = 0;
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageExecutor::RegisterFile->register result code: %d, last error: %d.",
           static_cast<int>(exitCode), static_cast<int>(::GetLastError()));

  // Removal goes on whatever regsvr32 says: a broken server must not keep the
  // product on the machine.
  if (!registerServer) return 1;
  // A server that did not register (or is still at it) is no installed server.
  return waited == WAIT_OBJECT_0 && exitCode == 0 ? 1 : 0;
}

}  // namespace corvane
