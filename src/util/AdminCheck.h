// Whether the installer runs with administrator rights, and what it tells a
// user who lacks them.
#pragma once

#include <windows.h>

namespace corvane {

// True when an access check against a private security descriptor owned by
// the built-in Administrators group, granting that group access, succeeds
// for this thread's token (the process token when the thread impersonates
// nobody). A failure to revert the impersonation counts as not administrator.
bool IsAdministrator();

// "Insufficient permissions!" in the language `langId` (compared whole:
// language and sublanguage); English for every other identifier.
const wchar_t* InsufficientPermissionsText(LANGID langId);

}  // namespace corvane
