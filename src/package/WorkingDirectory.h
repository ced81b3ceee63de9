// The container in the package parser's working directory.
#pragma once

#include "util/ScopedHandle.h"

// Writes the program's package resource (type 256, name 164) to a new file
// at `path` and returns the handle, still open for reading and shared with
// readers only; an invalid handle on failure.
corvane::ScopedFileHandle WriteResourceToFile(const wchar_t* path);
