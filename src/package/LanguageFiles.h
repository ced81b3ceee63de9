// The language marker file: the active language's LANGID, written for the
// product's other programs into the user's temporary directory, which
// belongs to the user while this process runs elevated. Only a plain file
// of a trusted owner, lying directly in a folder that resolves to itself, is
// ever written.
#pragma once

#include <windows.h>

#include <string>

#include "util/ScopedHandle.h"

// Opens the temporary directory `temp` for the language marker `marker`,
// held without delete sharing, when no folder of its path is a link and it
// resolves to itself; an invalid handle (logged at level 3) otherwise.
corvane::ScopedFileHandle OpenPlainTemporaryDirectory(const std::wstring& temp, const std::wstring& marker);

// Opens (or creates) the language marker file at `path` for writing, empty,
// when it is a plain file with one link whose owner this process trusts;
// an invalid handle (logged) for a link, a directory, a hard-linked file or
// a file owned by somebody else.
corvane::ScopedFileHandle OpenMarkerFile(const std::wstring& path);
