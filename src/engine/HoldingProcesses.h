// CHoldingProcesses: the programs other than the product's own that have
// product modules loaded, and the policy for ending them.
//
// The OS proxy (COsProxy) names them; the list leaves out those whose
// executable is on the configured exclude list or whose path cannot be
// read. Whether the listed ones may be closed is the host's question (the
// engine asks it through CProgressObserver::MayClosePrograms; the wizard
// shows the kill dialog); ending them is the engine's: every process of the
// list is ended (left-out ones included; service and system processes
// never), then the OS proxy is asked again, up to four times, whether any
// still holds a module. `closeSucceeded` is the outcome: 1 when afterwards
// none does (or only left-out ones do).
//
// The OS proxy must be connected while the object is used.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

class CHoldingProcesses {
 public:
  // Copies `count` ids and the exclude list ("|"-separated paths), which is
  // lower-cased; `listedAt` is now (the ids come from an answer of the OS
  // proxy just received). `checkedModules` is the configuration's module
  // list ("|"-separated), which the OS proxy is asked about again.
  CHoldingProcesses(const DWORD* ids, DWORD count, const wchar_t* excludeList, std::wstring checkedModules);

  // Asks the OS proxy again (the module list, 128 ids at most); only on
  // success the answer replaces `pids`, also when it is empty.
  void RefreshProcessList();
  // 1 when the process is left out of the list: its path cannot be read, or
  // it ends with an entry of the exclude list. Else 0.
  int IsProcessExcluded(DWORD pid) const;
  // 1 when every process of `pids` is left out (also when there is none).
  int AreAllProcessesExcluded() const;
  // Ends the processes of `pids`, except service and system processes (and
  // those that started after `listedAt`), each through one handle, and
  // waits up to four rounds of 400 ms for the modules to be let go. Sets and
  // returns `closeSucceeded`.
  int KillListedProcesses();

  // A process the user is shown: its id and its program's file name.
  struct ShownProcess {
    DWORD pid;
    std::wstring name;
  };
  // The processes of `pids` that are not left out, in the order of `pids`.
  std::vector<ShownProcess> ShownProcesses() const;

  // The matching rule of the exclude list, on lower-cased texts: an entry
  // matches when its first occurrence in `path` ends the path and starts at
  // its beginning or right after "\" or "/" (a full path, or a trailing part
  // made of whole path components). Entries are separated by "|"; an empty
  // entry ends the list. The matching entry, or an empty text.
  static std::wstring MatchExcludeList(const std::wstring& path, const std::wstring& excludeList);

  std::vector<DWORD> pids;   // the processes that hold a module, as last reported
  DWORD pidCount;            // number of entries in pids
  std::wstring excludeList;  // lower-cased
  std::wstring modules;      // the modules asked about
  int closeSucceeded;        // set by KillListedProcesses only
  // When `pids` was reported (construction, or the last successful
  // RefreshProcessList): a process created later is not one of them.
  FILETIME listedAt;
};

// Ends one process that holds product modules, through the handle it was
// opened with (PROCESS_TERMINATE and SYNCHRONIZE access; see EndProcess):
// first every Internet Explorer process (it keeps the product's add-ins
// loaded in tab processes the user cannot tell apart; service, system,
// session-0, critical and protected ones are left alone), then the process
// itself. 1 when it ended or its termination was accepted, else 0 (also for
// a null handle, and when the process list cannot be read).
int EndHoldingProcess(HANDLE process, DWORD pid);
