// The utility tests' helper process, started from wherever a test copied it
// (a product program's path, say): it holds a file, loads a DLL or opens a
// window, reports that it is ready, and stays until it is ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "util/FileUtils.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

namespace enginetest {

inline std::wstring HelperProgram() { return corvane::wintest::FromArgument(CORVANE_ENGINE_HELPER); }

// Copies `from` to `to`, making the folders on the way.
inline bool CopyInto(const std::wstring& from, const std::wstring& to) {
  corvane::CreateDirectoryPath(to.substr(0, to.find_last_of(L'\\')).c_str());
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

class HelperProcess {
 public:
  HelperProcess() = default;
  HelperProcess(const HelperProcess&) = delete;
  HelperProcess& operator=(const HelperProcess&) = delete;
  ~HelperProcess() { Stop(); }

  // Starts `exe` (a copy of the helper) as `MODE READY-EVENT ARGUMENT` and
  // waits until it is ready; false when it could not start or do its part.
  bool Start(const std::wstring& exe, const std::wstring& mode, const std::wstring& argument) {
    static std::atomic<int> serial{0};
    const std::wstring eventName =
        L"CorvaneEngineHelperReady_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++serial);
    return corvane::wintest::StartReadyHelper(exe, mode, argument, eventName, process_, pid_);
  }
  DWORD pid() const { return pid_; }
  // True when the process has ended within `milliseconds`.
  bool Ended(DWORD milliseconds = 0) const {
    return process_ && WaitForSingleObject(process_.Get(), milliseconds) == WAIT_OBJECT_0;
  }
  void Stop() {
    if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.Get(), 9);
      WaitForSingleObject(process_.Get(), 10000);
    }
    process_.Reset();
  }

 private:
  corvane::ScopedHandle process_;
  DWORD pid_ = 0;
};

// The desktop's shell, as every user's session has one: a copy of the helper
// that owns the shell window, whose token the programs the engine starts for
// the desktop's user (the manager tool, the bank's page) receive. Without
// one the engine starts neither.
class DesktopShell {
 public:
  bool Start() {
    const std::wstring copy = L"C:\\users\\Public\\CorvaneDesktopShell\\shell.exe";
    return CopyInto(HelperProgram(), copy) && shell_.Start(copy, L"--shell", L"Corvane test shell");
  }
  void Stop() { shell_.Stop(); }

 private:
  HelperProcess shell_;
};

}  // namespace enginetest
