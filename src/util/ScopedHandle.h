// Owning wrappers for kernel handles. Every HANDLE the program opens is held
// by one of these, so no path can leak it.
#pragma once

#include <windows.h>

#include "util/ScopedResource.h"

namespace corvane {

// Kernel handles are closed with CloseHandle; the kinds differ in the value
// that means "no handle" (both are refused as handles to close).
struct HandleTraitsBase {
  using Type = HANDLE;
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { ::CloseHandle(h); }
};
struct FileHandleTraits : HandleTraitsBase {  // CreateFile and friends: INVALID_HANDLE_VALUE
  static HANDLE Invalid() { return INVALID_HANDLE_VALUE; }
};
struct KernelHandleTraits : HandleTraitsBase {  // mutexes, events, processes, threads: NULL
  static HANDLE Invalid() { return nullptr; }
};

using ScopedFileHandle = ScopedResource<FileHandleTraits>;
using ScopedHandle = ScopedResource<KernelHandleTraits>;

}  // namespace corvane
