// A snapshot of the part of the machine an installation may change, as
// sorted lines of text, and the difference between two snapshots. Tests take
// one before a run and one after, and compare: a rolled-back run leaves
// none, a completed one exactly its product.
//
// Lines:
//   key   32 HKLM\SOFTWARE\Dravik
//   value 32 HKLM\SOFTWARE\Dravik : "Version" = 1 <hex of the data, or its hash and size>
//   dir   C:\Program Files (x86)\DRAVIKEbankTools
//   link  C:\users\Public\Desktop  (a linked folder, not followed)
//   file  C:\Program Files (x86)\DRAVIKEbankTools\x.exe size=N hash=H attributes=A
//         (a shortcut by its target, arguments, folder, icon and description;
//         a scheduled task's .job file without its id and run record)
//   sysfile C:\windows\system32\dravikcomm.dll size=N hash=H
//   process C:\Program Files (x86)\DRAVIKEbankTools\Selmont\SelmontKeyManager.exe
// Registry keys are read in both views on 64-bit Windows ("32" and "64"),
// in the one view on 32-bit Windows ("32"); files with file-system
// redirection off. Names are compared without regard to case: every line is
// in lower case.
#pragma once

#include <string>
#include <vector>

namespace corvane::probe {

struct SnapshotScope {
  // Registry subtrees, "HKLM\SOFTWARE" or "HKCU\Software\X": every key and
  // value under them...
  std::vector<std::wstring> registryRoots;
  // ...but these subtrees (the same notation, in either view).
  std::vector<std::wstring> registryExcluded;
  // Folders read with every file's content (environment variables expanded).
  std::vector<std::wstring> folders;
  // System folders, read flat: only the names that match one of the
  // patterns, with their size and last-write time (not their content).
  std::vector<std::wstring> systemFolders;
  std::vector<std::wstring> systemPatterns;
};

// What the product of the demo package may change: the machine's and the
// user's software keys (the bulk of the class registrations aside, but the
// product's own classes in), the product's folders, the Start menu and the
// desktops, the scheduled tasks, the Edge profile, and the system folders'
// product modules and files set aside.
SnapshotScope ProductScope();

std::vector<std::string> TakeSnapshot(const SnapshotScope& scope);

// "- line" (only before) and "+ line" (only after), sorted; lines whose
// path (a key, a value's key, a file or folder, in lower case) is one of
// `ignored`, or lies under one given as "path\*", are left out.
std::vector<std::string> CompareSnapshots(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after,
                                          const std::vector<std::string>& ignored = {});

// The snapshot as a text file (one line each) and back; false on an I/O error.
bool SaveSnapshot(const std::wstring& path, const std::vector<std::string>& lines);
bool LoadSnapshot(const std::wstring& path, std::vector<std::string>* lines);

}  // namespace corvane::probe
