// Owning wrapper for a FindFirstFileW listing; closed with FindClose.
#pragma once

#include <windows.h>

#include "util/ScopedResource.h"

namespace corvane {

struct FindHandleTraits {
  using Type = HANDLE;
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(HANDLE h) { ::FindClose(h); }
};

using ScopedFindHandle = ScopedResource<FindHandleTraits>;

}  // namespace corvane
