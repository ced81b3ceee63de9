// Ending one process: the one way the installer ends a program.
#pragma once

#include <windows.h>

namespace corvane {

// How long EndProcess waits, in milliseconds: for the program to close
// itself after its window was asked to, and for it to end once terminated.
struct EndProcessWaits {
  DWORD afterClose = 500;
  DWORD afterTerminate = 3000;
};

// What became of the process.
struct EndProcessOutcome {
  bool ended = false;           // it has ended (within the waits)
  bool terminated = false;      // TerminateProcess was called and accepted
  DWORD terminateError = 0;     // TerminateProcess's error when it failed, else 0
};

// Ends process `pid` through `process`, the handle it was opened with
// (PROCESS_TERMINATE and SYNCHRONIZE access), so that its id cannot come to
// name another process in between: a program with a top-level window gets
// WM_CLOSE and `waits.afterClose` to end by itself; one still running is
// terminated and waited for up to `waits.afterTerminate`. A null handle ends
// nothing.
EndProcessOutcome EndProcess(HANDLE process, DWORD pid, const EndProcessWaits& waits = EndProcessWaits());

}  // namespace corvane
