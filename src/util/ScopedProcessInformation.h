// The two handles CreateProcess hands out, closed on every path.
#pragma once

#include <windows.h>

namespace corvane {

class ScopedProcessInformation {
 public:
  ScopedProcessInformation() = default;
  ~ScopedProcessInformation() { Reset(); }
  ScopedProcessInformation(const ScopedProcessInformation&) = delete;
  ScopedProcessInformation& operator=(const ScopedProcessInformation&) = delete;

  // For CreateProcess: closes what is held and hands out a cleared record.
  PROCESS_INFORMATION* Receive() {
    Reset();
    return &info_;
  }
  void Reset() {
    if (info_.hThread) ::CloseHandle(info_.hThread);
    if (info_.hProcess) ::CloseHandle(info_.hProcess);
    info_ = PROCESS_INFORMATION{};
  }

  // Hands the handles over to the caller, who closes them from now on.
  PROCESS_INFORMATION Release() {
    const PROCESS_INFORMATION info = info_;
    info_ = PROCESS_INFORMATION{};
    return info;
  }

  HANDLE process() const { return info_.hProcess; }
  HANDLE thread() const { return info_.hThread; }
  DWORD processId() const { return info_.dwProcessId; }

 private:
  PROCESS_INFORMATION info_ = {};
};

}  // namespace corvane
