#include "util/EndProcess.h"

#include "util/OsUtil.h"

namespace corvane {

EndProcessOutcome EndProcess(HANDLE process, DWORD pid, const EndProcessWaits& waits) {
  EndProcessOutcome outcome;
  if (!process) return outcome;
  if (HWND window = FindProcessTopWindow(pid)) {
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process, waits.afterClose) == WAIT_OBJECT_0) {
      outcome.ended = true;
      return outcome;
    }
  }
  outcome.terminated = ::TerminateProcess(process, 0) != FALSE;
  if (!outcome.terminated) outcome.terminateError = ::GetLastError();
  outcome.ended = ::WaitForSingleObject(process, waits.afterTerminate) == WAIT_OBJECT_0;
  return outcome;
}

}  // namespace corvane
