// Whether a folder found by name is one that an elevated run of this program
// made for itself (FileUtils::CreatePrivateDirectory): before such a folder
// is deleted, or a program in it deletes itself, it must be sure that no
// user made it (the common application-data folder lets every user create
// folders) and that nobody else can have put anything into it.
#pragma once

#include <windows.h>

#include <string>

namespace corvane {

// What the decision looks at, read from a folder's security descriptor.
struct FolderSecurity {
  bool ownerIsAdministratorsOrSystem = false;
  bool daclProtected = false;  // no entry inherited from its parent
  bool accessForOthers = false;  // an entry grants access to somebody but its owner, Administrators and SYSTEM
};

// The decision: owned by Administrators or SYSTEM, with a protected DACL that
// grants nobody else any access. On a system that keeps no owners (a volume
// without security, or Wine, which reports every file as its user's and
// keeps no protection flag: see SystemKeepsOwners) the owner and the flag
// tell nothing, and only the access check remains.
bool IsTrustedPrivateFolder(const FolderSecurity& security, bool systemKeepsOwners);

// Reads the folder's security (its owner and DACL, not following a link);
// false when it cannot be read.
bool ReadFolderSecurity(const std::wstring& folder, FolderSecurity* security);

// Whether this system keeps the owner a folder is given: found out once per
// process by making a private folder below the system's temporary folder with
// Administrators as its owner and reading the owner back.
bool SystemKeepsOwners();

// ReadFolderSecurity and IsTrustedPrivateFolder together; false when the
// security cannot be read.
bool IsTrustedPrivateFolder(const std::wstring& folder);

}  // namespace corvane
