// Writing into a folder that somebody else may control (the user's temporary
// directory, a folder named on the command line) from an elevated process:
// the folder is opened and held so that it cannot be renamed, removed or
// replaced by a link while it is used, and only when no folder on its path
// is a link and it resolves to itself; a file in it is then opened as
// itself and checked to lie directly in the held folder.
#pragma once

#include <windows.h>

#include <string>

#include "util/ScopedHandle.h"

namespace corvane {

enum class FolderCheck {
  kHeld,        // open and held
  kCannotOpen,  // it cannot be opened (the system's error is the last error)
  kLinked,      // a folder on its path is a link, or it resolves elsewhere
};

// Opens `folder` (an absolute path, with or without its trailing backslash)
// without delete sharing into `held`; see FolderCheck for the outcome.
FolderCheck OpenHeldFolder(const std::wstring& folder, ScopedFileHandle* held);

// True when the open file lies directly in the open folder, as the file
// system resolves both (also true where the system cannot tell).
bool LiesDirectlyIn(HANDLE file, HANDLE folder);

// A plain file on a disk with one name: no link, folder or device.
bool IsPlainFileWithOneName(HANDLE file);

// Deletes the file the handle (opened with DELETE access) is open on, as the
// handle names it: never another file that has taken its name since. False
// when the system cannot (before Vista, or the deletion was refused).
bool DeleteThroughHandle(HANDLE file);

}  // namespace corvane
