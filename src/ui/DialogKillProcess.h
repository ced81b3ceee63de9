// CDialogKillProcess: asks the user to let the installer close the programs
// that have product modules loaded, and closes them.
//
// The dialog lists, by id and program name, the processes the OS proxy
// reported, leaving out those whose executable is on the configured exclude
// list or whose path cannot be read. OK ends every listed process (left-out
// ones included; service and system processes never), then asks the OS
// proxy again, up to four times, whether any still holds a module.
// `closeSucceeded` is the outcome: 1 when afterwards none does (or only
// left-out ones do). Cancel ends nothing.
//
// The OS proxy (COsProxy) must be connected while the dialog object is used.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/Dialog.h"

class CDialogKillProcess : public corvane::ui::Dialog {
 public:
  // Copies `count` ids and the exclude list ("|"-separated paths), which is
  // lower-cased. `parent` may be null.
  CDialogKillProcess(const DWORD* ids, DWORD count, const wchar_t* excludeList, HWND parent);

  // Asks the OS proxy again (the configured module list, 128 ids at most);
  // only on success the answer replaces `pids`, also when it is empty.
  void RefreshProcessList();
  // The listed processes, newest entry at the top: id and program name of
  // every process whose path is readable and not excluded.
  void FillProcessList();
  // 1 when the process is left out of the list: its path cannot be read, or
  // it ends with an entry of the exclude list. Else 0.
  int IsProcessExcluded(DWORD pid);
  // 1 when every process of `pids` is left out (also when there is none).
  int AreAllProcessesExcluded();
  // Ends the processes of `pids`, except service and system processes (and
  // those that started after `listedAt`), each through one handle, and
  // waits up to four rounds of 400 ms for the modules to be let go. Sets and
  // returns `closeSucceeded`.
  int KillListedProcesses();

  // The matching rule of the exclude list, on lower-cased texts: an entry
  // matches when its first occurrence in `path` ends the path and starts at
  // its beginning or right after "\" or "/" (a full path, or a trailing part
  // made of whole path components). Entries are separated by "|"; an empty
  // entry ends the list. The matching entry, or an empty text.
  static std::wstring MatchExcludeList(const std::wstring& path, const std::wstring& excludeList);

  std::vector<DWORD> pids;  // the processes that hold a module, as last reported
  DWORD pidCount;           // number of entries in pids
  std::wstring excludeList; // lower-cased
  int closeSucceeded;       // set by KillListedProcesses only
  // When `pids` was reported (construction, or the last successful
  // RefreshProcessList): a process created later is not one of them.
  FILETIME listedAt;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  corvane::ui::ListView list_;
};
