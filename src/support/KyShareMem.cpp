#include "support/KyShareMem.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "base/Status.h"
#include "support/KyNaming.h"
#include "support/KySync.h"
#include "util/ScopedHandle.h"

namespace corvane {

struct KyShareMem {
  ScopedHandle mapping;
  ScopedHandle guard;
  ScopedMappedView view;
  uint32_t size = 0;  // of the data area, which starts 4 bytes into the view

  uint8_t* Data() const { return static_cast<uint8_t*>(view.Get()) + sizeof(uint32_t); }
};

namespace {

constexpr wchar_t kGuardPrefix[] = L"ShareMemoryMutext_";

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

// Size of the mapped region that starts at view (the whole mapping, rounded
// up to pages).
SIZE_T MappedBytes(const void* view) {
  MEMORY_BASIC_INFORMATION info = {};
  if (::VirtualQuery(view, &info, sizeof info) != sizeof info) return 0;
  return info.RegionSize;
}

uint32_t CheckRange(const KyShareMem* block, uint32_t offset, uint32_t length) {
  if (offset >= block->size) return KY_E_OFFSET_OUTSIDE;
  if (static_cast<uint64_t>(offset) + length > block->size) return KY_E_RANGE_OUTSIDE;
  return KY_OK;
}

}  // namespace

uint32_t KyShareMemOpen(const wchar_t* name, uint32_t size, HKYSHAREMEM* out) {
  if (!name || !out) return KY_E_INVALID_PARAMETER;
  *out = nullptr;
  wchar_t mappingName[kKyObjectNameCapacity];
  uint32_t status = KyBuildObjectName(KyObjectKind::kShareMemory, name, mappingName, kKyObjectNameCapacity);
  if (status != KY_OK) return status;
  std::wstring guardName;
  try {
    guardName = std::wstring(kGuardPrefix) + name;
  } catch (const std::bad_alloc&) {
    return KY_E_NO_MEMORY;
  }

  KyShareMem* raw = new (std::nothrow) KyShareMem;
  if (!raw) return KY_E_NO_MEMORY;
  struct Deleter {
    void operator()(KyShareMem* p) const { delete p; }
  };
  std::unique_ptr<KyShareMem, Deleter> block(raw);

  bool existing = true;
  block->mapping.Reset(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName));
  if (!block->mapping) {
    DWORD openError = ::GetLastError();
    if (size == 0) return openError != 0 ? openError : ERROR_FILE_NOT_FOUND;
    if (size > UINT32_MAX - sizeof(uint32_t)) return KY_E_INVALID_PARAMETER;
    KyChannelSecurity security;
    if (security.Status() != KY_OK) return security.Status();
    ::SetLastError(0);
    block->mapping.Reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(true), PAGE_READWRITE, 0,
                                              size + static_cast<DWORD>(sizeof(uint32_t)), mappingName));
    if (!block->mapping) return LastErrorOr(KY_E_INVALID_PARAMETER);
    // Created by another process since our open: use it as it is.
    existing = ::GetLastError() == ERROR_ALREADY_EXISTS;
    if (!existing) KyApplyLowIntegrityLabel(block->mapping.Get());  // best effort
  }
  block->view.Reset(::MapViewOfFile(block->mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  if (!block->view) return LastErrorOr(KY_E_INVALID_PARAMETER);
  uint8_t* base = static_cast<uint8_t*>(block->view.Get());
  if (existing) {
    uint32_t stored = 0;
    std::memcpy(&stored, base, sizeof stored);
    // The size word is written by whoever created the block; a value larger
    // than the mapping would make every later copy run past the view.
    SIZE_T mapped = MappedBytes(base);
    if (mapped < sizeof(uint32_t) || stored > mapped - sizeof(uint32_t)) return ERROR_INVALID_DATA;
    block->size = stored;
  } else {
    std::memset(base, 0, static_cast<size_t>(size) + sizeof(uint32_t));
    std::memcpy(base, &size, sizeof size);
    block->size = size;
  }

  HANDLE guard = nullptr;
  status = KyMutexOpen(guardName.c_str(), &guard);
  if (status != KY_OK) status = KyMutexCreate(guardName.c_str(), &guard);
  if (status != KY_OK) return status;
  block->guard.Reset(guard);
  *out = block.release();
  return KY_OK;
}

uint32_t KyShareMemClose(HKYSHAREMEM block) {
  if (!block) return KY_E_INVALID_PARAMETER;
  delete block;  // the members unmap and close
  return KY_OK;
}

uint32_t KyShareMemLock(HKYSHAREMEM block, uint32_t milliseconds) {
  if (!block) return KY_E_INVALID_PARAMETER;
  return KyMutexWait(block->guard.Get(), milliseconds);
}

uint32_t KyShareMemUnlock(HKYSHAREMEM block) {
  if (!block) return KY_E_INVALID_PARAMETER;
  return KyMutexRelease(block->guard.Get());
}

uint32_t KyShareMemGetSize(HKYSHAREMEM block, uint32_t* size) {
  if (!block || !size) return KY_E_INVALID_PARAMETER;
  *size = block->size;
  return KY_OK;
}

uint32_t KyShareMemRead(HKYSHAREMEM block, uint32_t offset, void* buffer, uint32_t length) {
  if (!block || !buffer) return KY_E_INVALID_PARAMETER;
  uint32_t status = CheckRange(block, offset, length);
  if (status != KY_OK) return status;
  status = KyShareMemLock(block);
  if (status != KY_OK) return status;
  std::memcpy(buffer, block->Data() + offset, length);
  return KyShareMemUnlock(block);
}

uint32_t KyShareMemWrite(HKYSHAREMEM block, uint32_t offset, const void* buffer, uint32_t length) {
  if (!block || !buffer) return KY_E_INVALID_PARAMETER;
  uint32_t status = CheckRange(block, offset, length);
  if (status != KY_OK) return status;
  status = KyShareMemLock(block);
  if (status != KY_OK) return status;
  std::memcpy(block->Data() + offset, buffer, length);
  return KyShareMemUnlock(block);
}

}  // namespace corvane
