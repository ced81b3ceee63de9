#include "support/KyNaming.h"

#include <windows.h>

#include <cwchar>
#include <cstring>
#include <utility>

#include "base/Locks.h"
#include "base/Product.h"
#include "base/Status.h"
#include "support/KyShareMem.h"
#include "support/KySync.h"
#include "util/OsUtil.h"
#include "util/ScopedHandle.h"
#include "util/SystemLibrary.h"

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
// are always looked up (GetTypedProcAddress), never imported: a program
// importing them would not start (or would abort at the call) where they are
// missing.

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

// The record mutex is only ever held for a copy into the view; anybody who
// holds it longer is not one of our modules, and the process does not wait
// for them (the record is then left as it was).
constexpr DWORD kRecordMutexWaitMilliseconds = 1000;

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// What this process knows about its namespace. The handles live here, in
// the process's own memory, and nowhere else: the shared record is only a
// published copy. Other processes of the session may be able to open a
// "Local\" object by its easily guessed name and write into it, so nothing
// is ever read back from the record's view to be used as a handle or a
// pointer.
struct NamespaceState {
  CriticalSection lock;
  // The record's mutex and mapping, created by this process and kept open
  // for its lifetime; never reopened by name.
  ScopedHandle recordMutex;
  ScopedHandle recordMapping;
  ScopedMappedView recordView;
  HMODULE kernel32 = nullptr;
  HANDLE boundary = nullptr;   // boundary descriptor, null when not set up
  HANDLE nameSpace = nullptr;  // private namespace, null when not set up

  KyNamespaceRecord Snapshot() const {
    KyNamespaceRecord record = {};
    record.kernel32 = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(kernel32));
    record.boundary = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(boundary));
    record.nameSpace = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(nameSpace));
    CopyText(record.boundaryName, kKyBoundaryName);
    CopyText(record.alias, kKyNamespaceAlias);
    return record;
  }
};

NamespaceState& State() {
  // Never destroyed: the support library may be stopped from code that runs
  // during static destruction.
  static NamespaceState* state = new NamespaceState();
  return *state;
}

void RecordObjectNames(wchar_t (&mutexName)[64], wchar_t (&mappingName)[64]) {
  DWORD pid = ::GetCurrentProcessId();
  std::swprintf(mutexName, 64, L"%ls%d", kNamespaceRecordMutexPrefix, static_cast<int>(pid));
  std::swprintf(mappingName, 64, L"%ls%d", kNamespaceRecordMappingPrefix, static_cast<int>(pid));
}

// Creates a named object that must be new: one that already exists was
// made by somebody else (our own is created once and kept), and is refused
// with ERROR_ALREADY_EXISTS.
template <class CreateFn>
uint32_t CreateOwnObject(ScopedHandle& out, CreateFn create) {
  ::SetLastError(0);
  ScopedHandle handle(create());
  if (!handle) return LastErrorOr(KY_E_INVALID_PARAMETER);
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return ERROR_ALREADY_EXISTS;
  out = std::move(handle);
  return KY_OK;
}

// Copies what the process knows into the shared record, under the record
// mutex when it can be had within a second.
void PublishRecord(NamespaceState& state) {
  if (!state.recordView) return;
  KyMutexGuard guard(state.recordMutex.Get(), kRecordMutexWaitMilliseconds);
  if (!guard.Held()) return;
  KyNamespaceRecord record = state.Snapshot();
  std::memcpy(state.recordView.Get(), &record, sizeof record);
}

// Steps 1 and 2 of the set-up, once per process: the record's mutex and its
// 1024-byte mapping, both new. Either of them existing already means another
// process got there first; the set-up then fails rather than share a record
// with it.
uint32_t CreateRecordObjects(NamespaceState& state) {
  if (state.recordView) return KY_OK;
  wchar_t mutexName[64], mappingName[64];
  RecordObjectNames(mutexName, mappingName);
  ScopedHandle mutex, mapping;
  uint32_t status = CreateOwnObject(mutex, [&] { return ::CreateMutexW(nullptr, FALSE, mutexName); });
  if (status != KY_OK) return status;
  status = CreateOwnObject(mapping, [&] {
    return ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kRecordMappingSize, mappingName);
  });
  if (status != KY_OK) return status;
  ScopedMappedView view(::MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kRecordMappingSize));
  if (!view) return LastErrorOr(KY_E_INVALID_PARAMETER);
  state.recordMutex = std::move(mutex);
  state.recordMapping = std::move(mapping);
  state.recordView = std::move(view);
  return KY_OK;
}

// Step 3 of the set-up: boundary descriptor, then the namespace, opened or
// created. The state's handles are set only for what now exists.
uint32_t CreateNamespace(NamespaceState& state) {
  HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel32) return LastErrorOr(KY_E_INVALID_PARAMETER);
  state.kernel32 = kernel32;
  auto createBoundary = GetTypedProcAddress<CreateBoundaryDescriptorAFn>(kernel32, "CreateBoundaryDescriptorA");
  auto deleteBoundary = GetTypedProcAddress<DeleteBoundaryDescriptorFn>(kernel32, "DeleteBoundaryDescriptor");
  auto addSid = GetTypedProcAddress<AddSIDToBoundaryDescriptorFn>(kernel32, "AddSIDToBoundaryDescriptor");
  auto createNamespace = GetTypedProcAddress<CreatePrivateNamespaceAFn>(kernel32, "CreatePrivateNamespaceA");
  auto openNamespace = GetTypedProcAddress<OpenPrivateNamespaceAFn>(kernel32, "OpenPrivateNamespaceA");
  if (!createBoundary || !deleteBoundary || !addSid || !createNamespace || !openNamespace)
    return KY_E_INVALID_PARAMETER;

  HANDLE boundary = createBoundary(kKyBoundaryName, 0);
  if (!boundary) return LastErrorOr(KY_E_INVALID_PARAMETER);
  auto fail = [&](uint32_t status) {
    deleteBoundary(boundary);
    state.boundary = nullptr;
    return status;
  };
  alignas(DWORD) BYTE authenticatedUsers[SECURITY_MAX_SID_SIZE] = {};
  SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
  if (!::InitializeSid(authenticatedUsers, &ntAuthority, 1)) return fail(LastErrorOr(KY_E_INVALID_PARAMETER));
  *::GetSidSubAuthority(authenticatedUsers, 0) = SECURITY_AUTHENTICATED_USER_RID;
  // AddSIDToBoundaryDescriptor may reallocate the descriptor.
  if (!addSid(&boundary, authenticatedUsers)) return fail(LastErrorOr(KY_E_INVALID_PARAMETER));
  state.boundary = boundary;

  HANDLE nameSpace = openNamespace(boundary, kKyNamespaceAlias);
  if (!nameSpace) {
    KyChannelSecurity security;
    if (security.Status() != KY_OK) return fail(security.Status());
    nameSpace = createNamespace(security.Attributes(false), boundary, kKyNamespaceAlias);
    if (nameSpace) {
      KyApplyLowIntegrityLabel(nameSpace);  // best effort, as for every channel object
    } else if (::GetLastError() == ERROR_ALREADY_EXISTS) {
      // Another process created it between our open and create.
      nameSpace = openNamespace(boundary, kKyNamespaceAlias);
    }
    if (!nameSpace) return fail(LastErrorOr(KY_E_INVALID_PARAMETER));
  }
  state.nameSpace = nameSpace;
  return KY_OK;
}

}  // namespace

uint32_t KyNamespaceSetUp(KyNamespaceRecord* copy) {
  NamespaceState& state = State();
  CriticalSectionGuard lock(state.lock);
  bool created = !state.recordView;
  uint32_t status = CreateRecordObjects(state);
  if (status != KY_OK) return status;
  KyNamespaceRecord before = state.Snapshot();
  if (!state.nameSpace) status = CreateNamespace(state);
  // The shared record is written only when it is new or what it shows has
  // changed: a set-up that fails again (no namespace functions) costs no
  // wait for the record mutex.
  KyNamespaceRecord after = state.Snapshot();
  if (created || std::memcmp(&before, &after, sizeof before) != 0) PublishRecord(state);
  if (copy) *copy = state.Snapshot();
  return status;
}

uint32_t KyNamespaceStartup() { return KyNamespaceSetUp(nullptr); }

void KyNamespaceCleanup() {
  NamespaceState& state = State();
  CriticalSectionGuard lock(state.lock);
  if (!state.recordView || !state.kernel32) return;  // never set up
  if (state.nameSpace) {
    if (auto closeNamespace = GetTypedProcAddress<ClosePrivateNamespaceFn>(state.kernel32, "ClosePrivateNamespace"))
      closeNamespace(state.nameSpace, 0);
    state.nameSpace = nullptr;
  }
  if (state.boundary) {
    if (auto deleteBoundary = GetTypedProcAddress<DeleteBoundaryDescriptorFn>(state.kernel32, "DeleteBoundaryDescriptor"))
      deleteBoundary(state.boundary);
    state.boundary = nullptr;
  }
  PublishRecord(state);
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
