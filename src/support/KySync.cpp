#include "support/KySync.h"

#include <aclapi.h>
#include <sddl.h>

#include "base/Status.h"
#include "support/KyNaming.h"
#include "util/ScopedHandle.h"
#include "util/SystemLibrary.h"

namespace corvane {
namespace {

// Owns memory the security functions allocate with LocalAlloc.
using ScopedLocalMemory = ScopedResource<NullIsNothing<PSECURITY_DESCRIPTOR, &::LocalFree>>;

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

// SIDs built by hand: CreateWellKnownSid does not know the label SIDs
// before Vista, and these two must be buildable everywhere.
bool InitSid(BYTE* storage, BYTE authority, DWORD subAuthority) {
  SID_IDENTIFIER_AUTHORITY id = {{0, 0, 0, 0, 0, authority}};
  PSID sid = storage;
  if (!::InitializeSid(sid, &id, 1)) return false;
  *::GetSidSubAuthority(sid, 0) = subAuthority;
  return true;
}

}  // namespace

KyChannelSecurity::KyChannelSecurity() {
  if (!InitSid(authenticatedUsers_, 5, SECURITY_AUTHENTICATED_USER_RID) ||  // S-1-5-11
      !InitSid(lowLabel_, 16, SECURITY_MANDATORY_LOW_RID)) {                // S-1-16-4096
    status_ = LastErrorOr(KY_E_INVALID_PARAMETER);
    return;
  }
  DWORD aclSize = sizeof(ACL);
  for (PSID sid : {static_cast<PSID>(authenticatedUsers_), static_cast<PSID>(lowLabel_)})
    aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
  acl_.assign((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
  PACL acl = reinterpret_cast<PACL>(acl_.data());
  if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, authenticatedUsers_) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, lowLabel_) ||
      !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) {
    status_ = LastErrorOr(KY_E_INVALID_PARAMETER);
    return;
  }
}

SECURITY_ATTRIBUTES* KyChannelSecurity::Attributes(bool inheritable) {
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = inheritable ? TRUE : FALSE;
  return &attributes_;
}

uint32_t KyApplyLowIntegrityLabel(HANDLE object) {
  if (!object) return KY_E_INVALID_PARAMETER;
  using ConvertFn = BOOL(WINAPI*)(LPCWSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  HMODULE advapi = ::GetModuleHandleW(L"advapi32.dll");
  if (!advapi) return KY_E_INVALID_PARAMETER;
  auto convert = GetTypedProcAddress<ConvertFn>(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  if (!convert) return KY_E_INVALID_PARAMETER;

  ScopedLocalMemory descriptor;
  // Systems without integrity levels refuse the "ML" entry; the object then
  // keeps no label, which is all those systems can do anyway.
  if (!convert(L"S:(ML;;NW;;;LW)", SDDL_REVISION_1, descriptor.Receive(), nullptr))
    return LastErrorOr(KY_E_INVALID_PARAMETER);
  BOOL present = FALSE, defaulted = FALSE;
  PACL sacl = nullptr;
  if (!::GetSecurityDescriptorSacl(descriptor.Get(), &present, &sacl, &defaulted))
    return LastErrorOr(KY_E_INVALID_PARAMETER);
  if (!present || !sacl) return KY_E_INVALID_PARAMETER;
  DWORD error =
      ::SetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, sacl);
  return error;
}

uint32_t KyMutexCreate(const wchar_t* name, HANDLE* mutex) {
  if (!mutex) return KY_E_INVALID_PARAMETER;
  *mutex = nullptr;
  if (!name) {
    // A process's own lock: nobody can open it by name.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE h = ::CreateMutexW(&inheritable, FALSE, nullptr);
    if (!h) return LastErrorOr(KY_E_INVALID_PARAMETER);
    *mutex = h;
    return KY_OK;
  }
  wchar_t full[kKyObjectNameCapacity];
  uint32_t status = KyBuildObjectName(KyObjectKind::kMutex, name, full, kKyObjectNameCapacity);
  if (status != KY_OK) return status;
  // Named mutexes get the same explicit DACL as the channel's other objects
  // rather than a null DACL, which would let anyone (anonymous logons
  // included) change the mutex's owner and permissions.
  KyChannelSecurity security;
  if (security.Status() != KY_OK) return security.Status();
  ::SetLastError(0);
  ScopedHandle h(::CreateMutexW(security.Attributes(true), FALSE, full));
  if (!h) return LastErrorOr(KY_E_INVALID_PARAMETER);
  if (::GetLastError() != ERROR_ALREADY_EXISTS) KyApplyLowIntegrityLabel(h.Get());  // best effort
  *mutex = h.Release();
  return KY_OK;
}

uint32_t KyMutexOpen(const wchar_t* name, HANDLE* mutex) {
  if (!name || !mutex) return KY_E_INVALID_PARAMETER;
  *mutex = nullptr;
  wchar_t full[kKyObjectNameCapacity];
  uint32_t status = KyBuildObjectName(KyObjectKind::kMutex, name, full, kKyObjectNameCapacity);
  if (status != KY_OK) return status;
  HANDLE h = ::OpenMutexW(SYNCHRONIZE, FALSE, full);
  if (!h) return LastErrorOr(KY_E_INVALID_PARAMETER);
  *mutex = h;
  return KY_OK;
}

uint32_t KyMutexCreateAdminOnly(const wchar_t* name, HANDLE* mutex) {
  if (!name || !mutex) return KY_E_INVALID_PARAMETER;
  *mutex = nullptr;
  wchar_t full[kKyObjectNameCapacity];
  uint32_t status = KyBuildObjectName(KyObjectKind::kMutex, name, full, kKyObjectNameCapacity);
  if (status != KY_OK) return status;
  // Protected DACL: Administrators and SYSTEM only. The owner is
  // Administrators, which is what a later KyMutexOpenChecked looks for; a
  // token that may not give that owner gets its default one (which an
  // elevated administrator's token sets to Administrators anyway).
  DWORD error = ERROR_SUCCESS;
  for (const wchar_t* sddl : {L"O:BAD:P(A;;GA;;;BA)(A;;GA;;;SY)", L"D:P(A;;GA;;;BA)(A;;GA;;;SY)"}) {
    ScopedLocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Receive(), nullptr))
      return LastErrorOr(KY_E_INVALID_PARAMETER);
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.Get(), FALSE};
    HANDLE h = ::CreateMutexW(&attributes, FALSE, full);
    if (h) {
      *mutex = h;
      return KY_OK;
    }
    error = LastErrorOr(KY_E_INVALID_PARAMETER);
    if (error != ERROR_INVALID_OWNER) break;
  }
  return error;
}

uint32_t KyMutexOpenChecked(const wchar_t* name, HANDLE* mutex, bool* trusted) {
  if (!name || !mutex || !trusted) return KY_E_INVALID_PARAMETER;
  *mutex = nullptr;
  *trusted = false;
  wchar_t full[kKyObjectNameCapacity];
  uint32_t status = KyBuildObjectName(KyObjectKind::kMutex, name, full, kKyObjectNameCapacity);
  if (status != KY_OK) return status;
  HANDLE h = ::OpenMutexW(SYNCHRONIZE | READ_CONTROL, FALSE, full);
  if (!h) return LastErrorOr(KY_E_INVALID_PARAMETER);
  PSID owner = nullptr;
  ScopedLocalMemory descriptor;
  if (::GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.Receive()) == ERROR_SUCCESS &&
      owner && ::IsValidSid(owner)) {
    *trusted = ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(owner, WinLocalSystemSid);
  }
  *mutex = h;
  return KY_OK;
}

uint32_t KyMutexWait(HANDLE mutex, uint32_t milliseconds) {
  if (!mutex) return KY_E_INVALID_PARAMETER;
  DWORD result = ::WaitForSingleObject(mutex, milliseconds);
  // An abandoned mutex is owned now; its data may be half-written, which the
  // channel tolerates (every request rewrites its header).
  if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) return KY_OK;
  return KY_E_WAIT_FAILED;
}

uint32_t KyMutexRelease(HANDLE mutex) {
  if (!mutex) return KY_E_INVALID_PARAMETER;
  if (!::ReleaseMutex(mutex)) return LastErrorOr(KY_E_INVALID_PARAMETER);
  return KY_OK;
}

uint32_t KyMutexDestroy(HANDLE mutex) {
  if (!mutex) return KY_E_INVALID_PARAMETER;
  if (!::CloseHandle(mutex)) return LastErrorOr(KY_E_INVALID_PARAMETER);
  return KY_OK;
}

uint32_t KyEventCreate(const wchar_t* name, HANDLE* event) {
  if (!event) return KY_E_INVALID_PARAMETER;
  *event = nullptr;
  wchar_t full[kKyEventNameCapacity];
  if (name) {
    uint32_t status = KyBuildObjectName(KyObjectKind::kEvent, name, full, kKyEventNameCapacity);
    if (status != KY_OK) return status;
  }
  KyChannelSecurity security;
  if (security.Status() != KY_OK) return security.Status();
  ::SetLastError(0);
  ScopedHandle h(::CreateEventW(security.Attributes(false), TRUE, FALSE, name ? full : nullptr));
  if (!h) return LastErrorOr(KY_E_INVALID_PARAMETER);
  if (::GetLastError() != ERROR_ALREADY_EXISTS) KyApplyLowIntegrityLabel(h.Get());  // best effort
  *event = h.Release();
  return KY_OK;
}

uint32_t KyEventOpen(const wchar_t* name, HANDLE* event) {
  if (!name || !event) return KY_E_INVALID_PARAMETER;
  *event = nullptr;
  wchar_t full[kKyEventNameCapacity];
  uint32_t status = KyBuildObjectName(KyObjectKind::kEvent, name, full, kKyEventNameCapacity);
  if (status != KY_OK) return status;
  HANDLE h = ::OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, TRUE, full);
  if (!h) return LastErrorOr(KY_E_INVALID_PARAMETER);
  *event = h;
  return KY_OK;
}

}  // namespace corvane
