#include "support/KyNaming.h"

#include <windows.h>

#include <cwchar>
#include <cstring>

#include "support/KyShareMem.h"
#include "support/KySync.h"
#include "support/SupportStatus.h"
#include "util/OsUtil.h"
#include "util/ScopedHandle.h"

namespace corvane {
namespace {

constexpr wchar_t kShareMemoryKind[] = L"\\SHARE_MEMORY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5";
constexpr wchar_t kEventKind[] = L"\\Event";
constexpr wchar_t kMutexKind[] = L"\\Mutex";
constexpr wchar_t kGlobalPrefix[] = L"Global";
constexpr DWORD kRecordMappingSize = 1024;

using CreateBoundaryDescriptorAFn = HANDLE(WINAPI*)(LPCSTR name, ULONG flags);
using DeleteBoundaryDescriptorFn = VOID(WINAPI*)(HANDLE boundary);
using AddSIDToBoundaryDescriptorFn = BOOL(WINAPI*)(HANDLE* boundary, PSID sid);
using CreatePrivateNamespaceAFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCSTR alias);
using OpenPrivateNamespaceAFn = HANDLE(WINAPI*)(LPVOID boundary, LPCSTR alias);
using ClosePrivateNamespaceFn = BOOLEAN(WINAPI*)(HANDLE nameSpace, ULONG flags);

// The namespace functions exist from Vista on and are missing in Wine. They
// are always looked up, never imported: a program importing them would not
// start (or would abort at the call) where they are missing.
template <class Fn>
Fn LookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

// The process's record mapping and mutex, kept open by the call that created
// them so that the record lives as long as the process.
ScopedHandle g_keptRecordMutex;
ScopedHandle g_keptRecordMapping;

void RecordObjectNames(wchar_t (&mutexName)[64], wchar_t (&mappingName)[64]) {
  DWORD pid = ::GetCurrentProcessId();
  std::swprintf(mutexName, 64, L"Local\\TesselV2_Mutex_%d", static_cast<int>(pid));
  std::swprintf(mappingName, 64, L"Local\\TesselV2_MapFile_%d", static_cast<int>(pid));
}

// Holds the per-process record: its mutex acquired, its mapping mapped.
class RecordAccess {
 public:
  // create: make the mutex and mapping when absent (set-up); otherwise an
  // absent mutex ends the access (release).
  uint32_t Open(bool create) {
    wchar_t mutexName[64], mappingName[64];
    RecordObjectNames(mutexName, mappingName);

    bool createdMutex = false;
    mutex_.Reset(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName));
    if (!mutex_) {
      if (!create) return LastErrorOr(KY_E_INVALID_PARAMETER);
      ::SetLastError(0);
      mutex_.Reset(::CreateMutexW(nullptr, FALSE, mutexName));
      if (!mutex_) return LastErrorOr(KY_E_INVALID_PARAMETER);
      createdMutex = ::GetLastError() != ERROR_ALREADY_EXISTS;
    }
    if (KyMutexWait(mutex_.Get(), INFINITE) != KY_OK) return KY_E_WAIT_FAILED;
    locked_ = true;
    if (createdMutex) keepMutex_ = true;

    bool createdMapping = false;
    mapping_.Reset(::OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName));
    if (!mapping_) {
      if (!create) return LastErrorOr(KY_E_INVALID_PARAMETER);
      ::SetLastError(0);
      mapping_.Reset(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordMappingSize,
                                          mappingName));
      if (!mapping_) return LastErrorOr(KY_E_INVALID_PARAMETER);
      createdMapping = ::GetLastError() != ERROR_ALREADY_EXISTS;
    }
    view_.Reset(::MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kRecordMappingSize));
    if (!view_) return LastErrorOr(KY_E_INVALID_PARAMETER);
    if (createdMapping) keepMapping_ = true;
    return KY_OK;
  }

  KyNamespaceRecord* Record() const { return static_cast<KyNamespaceRecord*>(view_.Get()); }

  ~RecordAccess() {
    view_.Reset();
    if (keepMapping_) g_keptRecordMapping = std::move(mapping_);
    if (locked_) KyMutexRelease(mutex_.Get());
    if (keepMutex_) g_keptRecordMutex = std::move(mutex_);
  }

 private:
  ScopedHandle mutex_;
  ScopedHandle mapping_;
  ScopedMappedView view_;
  bool locked_ = false;
  bool keepMutex_ = false;
  bool keepMapping_ = false;
};

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// Step 3 of the set-up: boundary descriptor, then the namespace, opened or
// created. The record's handles are set only for what now exists.
uint32_t CreateNamespace(KyNamespaceRecord* record) {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return LastErrorOr(KY_E_INVALID_PARAMETER);
  record->kernel32 = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(kernel32));
  auto createBoundary = LookUp<CreateBoundaryDescriptorAFn>(kernel32, "CreateBoundaryDescriptorA");
  auto deleteBoundary = LookUp<DeleteBoundaryDescriptorFn>(kernel32, "DeleteBoundaryDescriptor");
  auto addSid = LookUp<AddSIDToBoundaryDescriptorFn>(kernel32, "AddSIDToBoundaryDescriptor");
  auto createNamespace = LookUp<CreatePrivateNamespaceAFn>(kernel32, "CreatePrivateNamespaceA");
  auto openNamespace = LookUp<OpenPrivateNamespaceAFn>(kernel32, "OpenPrivateNamespaceA");
  if (!createBoundary || !deleteBoundary || !addSid || !createNamespace || !openNamespace)
    return KY_E_INVALID_PARAMETER;

  HANDLE boundary = createBoundary(record->boundaryName, 0);
  if (!boundary) return LastErrorOr(KY_E_INVALID_PARAMETER);
  auto fail = [&](uint32_t status) {
    deleteBoundary(boundary);
    record->boundary = 0;
    return status;
  };
  alignas(DWORD) BYTE authenticatedUsers[SECURITY_MAX_SID_SIZE] = {};
  SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
  if (!::InitializeSid(authenticatedUsers, &ntAuthority, 1)) return fail(LastErrorOr(KY_E_INVALID_PARAMETER));
  *::GetSidSubAuthority(authenticatedUsers, 0) = SECURITY_AUTHENTICATED_USER_RID;
  // AddSIDToBoundaryDescriptor may reallocate the descriptor.
  if (!addSid(&boundary, authenticatedUsers)) return fail(LastErrorOr(KY_E_INVALID_PARAMETER));
  record->boundary = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(boundary));

  HANDLE nameSpace = openNamespace(boundary, record->alias);
  if (!nameSpace) {
    KyChannelSecurity security;
    if (security.Status() != KY_OK) return fail(security.Status());
    nameSpace = createNamespace(security.Attributes(false), boundary, record->alias);
    if (nameSpace) {
      KyApplyLowIntegrityLabel(nameSpace);  // best effort, as for every channel object
    } else if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      // Another process created it between our open and create.
      nameSpace = openNamespace(boundary, record->alias);
    }
    if (!nameSpace) return fail(LastErrorOr(KY_E_INVALID_PARAMETER));
  }
  record->nameSpace = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(nameSpace));
  return KY_OK;
}

}  // namespace

uint32_t KyNamespaceSetUp(KyNamespaceRecord* copy) {
  RecordAccess access;
  uint32_t status = access.Open(/*create=*/true);
  if (status != KY_OK) return status;
  KyNamespaceRecord* record = access.Record();
  if (record->nameSpace == 0) {
    CopyText(record->boundaryName, kKyBoundaryName);
    CopyText(record->alias, kKyNamespaceAlias);
    status = CreateNamespace(record);
  }
  if (copy) std::memcpy(copy, record, sizeof *copy);
  return status;
}

uint32_t KyNamespaceStartup() { return KyNamespaceSetUp(nullptr); }

void KyNamespaceCleanup() {
  RecordAccess access;
  if (access.Open(/*create=*/false) != KY_OK) return;
  KyNamespaceRecord* record = access.Record();
  HMODULE kernel32 = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(record->kernel32));
  if (!kernel32) return;
  if (record->nameSpace) {
    if (auto closeNamespace = LookUp<ClosePrivateNamespaceFn>(kernel32, "ClosePrivateNamespace"))
      closeNamespace(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(record->nameSpace)), 0);
    record->nameSpace = 0;
  }
  if (record->boundary) {
    if (auto deleteBoundary = LookUp<DeleteBoundaryDescriptorFn>(kernel32, "DeleteBoundaryDescriptor"))
      deleteBoundary(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(record->boundary)));
    record->boundary = 0;
  }
}

uint32_t KyBuildObjectName(KyObjectKind kind, const wchar_t* name, wchar_t* out, size_t capacity) {
  if (!name || !out || capacity == 0) return KY_E_INVALID_PARAMETER;
  out[0] = L'\0';
  wchar_t prefix[sizeof(KyNamespaceRecord::alias)];
  if (static_cast<uint32_t>(GetOsVersionCode()) >= static_cast<uint32_t>(kOsVista)) {
    KyNamespaceRecord record;
    uint32_t status = KyNamespaceSetUp(&record);
    if (status != KY_OK) return status;
    size_t i = 0;
    for (; i + 1 < sizeof record.alias && record.alias[i]; ++i) prefix[i] = static_cast<unsigned char>(record.alias[i]);
    prefix[i] = L'\0';
  } else {
    std::wcscpy(prefix, kGlobalPrefix);
  }
  const wchar_t* kindText = kind == KyObjectKind::kShareMemory ? kShareMemoryKind
                            : kind == KyObjectKind::kEvent     ? kEventKind
                                                               : kMutexKind;
  // Cut to the caller's buffer, as the fixed name buffers always did.
  size_t used = 0;
  for (const wchar_t* part : {static_cast<const wchar_t*>(prefix), kindText, name})
    for (; *part && used + 1 < capacity; ++part) out[used++] = *part;
  out[used] = L'\0';
  return KY_OK;
}

}  // namespace corvane
