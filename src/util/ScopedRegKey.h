// Owning wrapper for an open registry key.
#pragma once

#include <windows.h>

#include "util/ScopedResource.h"

namespace corvane {

struct RegKeyTraits {
  using Type = HKEY;
  static HKEY Invalid() { return nullptr; }
  static bool IsValid(HKEY key) { return key != nullptr; }
  static void Close(HKEY key) { ::RegCloseKey(key); }
};

// Receive() serves the functions that open a key into an HKEY*.
using ScopedRegKey = ScopedResource<RegKeyTraits>;

}  // namespace corvane
