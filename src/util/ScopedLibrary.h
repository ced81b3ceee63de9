// A loaded DLL, freed when its owner goes. System DLLs are loaded through
// SystemLibrary.h (from the system directory only).
#pragma once

#include <windows.h>

#include "util/ScopedResource.h"
#include "util/SystemLibrary.h"

namespace corvane {

class ScopedLibrary : public ScopedResource<NullIsNothing<HMODULE, &::FreeLibrary>> {
 public:
  using ScopedResource::ScopedResource;
  // The exported function `name` as a pointer of type F; null when missing.
  template <class F>
  F Function(const char* name) const {
    return GetTypedProcAddress<F>(Get(), name);
  }
};

}  // namespace corvane
