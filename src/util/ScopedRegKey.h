// Owning wrapper for an open registry key.
#pragma once

#include <windows.h>

#include "util/ScopedResource.h"

namespace corvane {

// Receive() serves the functions that open a key into an HKEY*.
using ScopedRegKey = ScopedResource<NullIsNothing<HKEY, &::RegCloseKey>>;

}  // namespace corvane
