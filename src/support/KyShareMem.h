// Named shared-memory blocks of the support library.
//
// A block is a page-file-backed mapping whose first 4 bytes hold the size of
// the data area (little-endian); the data area follows. Its guard mutex is
// named "ShareMemoryMutext_" + the block's name (both through the naming
// rule). Offsets and lengths below are within the data area.
//
// Status: 0, a Win32 error code, or a code of base/Status.h. Null handles or
// pointers give 0xE0600007.
#pragma once

#include <windows.h>

#include <cstdint>

#include "util/ScopedResource.h"

namespace corvane {

struct KyShareMem;  // mapping, guard mutex, mapped view, data-area size
using HKYSHAREMEM = KyShareMem*;

// Opens the block, or creates it (zeroed, with the channel security) when it
// does not exist and size is not 0. Opening an existing block reports the
// creator's size, whatever size is passed. With size 0 and no block the
// system's error is returned (2, not found).
uint32_t KyShareMemOpen(const wchar_t* name, uint32_t size, HKYSHAREMEM* block);
// Unmaps, closes the handles, frees the handle.
uint32_t KyShareMemClose(HKYSHAREMEM block);
// The longest a guard-mutex wait lasts: any process that opens the block can
// take its guard, and none of them may stall another for longer.
inline constexpr uint32_t kKyShareMemLockMilliseconds = 2000;

// Acquires and releases the guard mutex; the lock nests within one thread.
// The wait ends after milliseconds with 0xE0600001.
uint32_t KyShareMemLock(HKYSHAREMEM block, uint32_t milliseconds = kKyShareMemLockMilliseconds);
uint32_t KyShareMemUnlock(HKYSHAREMEM block);
uint32_t KyShareMemGetSize(HKYSHAREMEM block, uint32_t* size);
// Copies under the guard mutex (waiting for it as KyShareMemLock does, or
// not at all when the caller holds it). An offset not below the size gives
// 0xE0600009; offset + length beyond the size gives 0xE060000A.
uint32_t KyShareMemRead(HKYSHAREMEM block, uint32_t offset, void* buffer, uint32_t length);
uint32_t KyShareMemWrite(HKYSHAREMEM block, uint32_t offset, const void* buffer, uint32_t length);

// Owns a view of a file mapping.
using ScopedMappedView = ScopedResource<NullIsNothing<void*, &::UnmapViewOfFile>>;

}  // namespace corvane
