// Mutexes and events of the support library, and the security the log
// channel gives its named objects.
//
// Names go through the object-naming rule (KyNaming.h): the caller passes the
// bare name ("{...}_Event_Request"), the library adds prefix and kind. When
// the name cannot be built (the private namespace is unavailable) the call
// fails with that status and no object is created.
//
// Status: 0, a Win32 error code, or a code of base/Status.h. Null handles or
// output pointers give 0xE0600007.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace corvane {

// A mutex, not owned. Named mutexes get the channel security below;
// unnamed ones (a process's own locks) the default security. The handle is
// inheritable. An existing mutex of that name is opened.
uint32_t KyMutexCreate(const wchar_t* name, HANDLE* mutex);
// Opens a named mutex with SYNCHRONIZE access.
uint32_t KyMutexOpen(const wchar_t* name, HANDLE* mutex);
// 0 when the mutex was acquired (also when its previous owner died holding
// it), 0xE0600007 for a null handle, 0xE0600001 on time-out or failure.
// The installer's instance mutex: a named mutex, not owned, that only
// Administrators and SYSTEM may use, with Administrators as its owner. An
// existing mutex of that name is opened (whoever made it: see
// KyMutexOpenChecked). The handle is not inheritable.
uint32_t KyMutexCreateAdminOnly(const wchar_t* name, HANDLE* mutex);
// Opens a named mutex with SYNCHRONIZE and READ_CONTROL access; *trusted
// tells whether its owner is Administrators or SYSTEM (anybody can make an
// object of a name first, but only they can give it such an owner).
uint32_t KyMutexOpenChecked(const wchar_t* name, HANDLE* mutex, bool* trusted);
uint32_t KyMutexWait(HANDLE mutex, uint32_t milliseconds);
uint32_t KyMutexRelease(HANDLE mutex);

// Holds a mutex for a scope: waits for it (KyMutexWait) up to `milliseconds`
// and releases it at the end of the scope when it was obtained. A null
// handle is never held.
class KyMutexGuard {
 public:
  KyMutexGuard(HANDLE mutex, uint32_t milliseconds)
      : mutex_(mutex), held_(mutex && KyMutexWait(mutex, milliseconds) == 0) {}
  ~KyMutexGuard() {
    if (held_) KyMutexRelease(mutex_);
  }
  KyMutexGuard(const KyMutexGuard&) = delete;
  KyMutexGuard& operator=(const KyMutexGuard&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_;
  bool held_;
};
uint32_t KyMutexDestroy(HANDLE mutex);

// A manual-reset event, not signalled, with the channel security and the
// low-integrity label. A null name makes an unnamed event.
uint32_t KyEventCreate(const wchar_t* name, HANDLE* event);
// Opens with SYNCHRONIZE and EVENT_MODIFY_STATE access; the handle is inheritable.
uint32_t KyEventOpen(const wchar_t* name, HANDLE* event);

// The channel's security descriptor: a DACL granting GENERIC_ALL to
// Authenticated Users (S-1-5-11) and to the Low Mandatory Level SID
// (S-1-16-4096), so that a collector of another integrity level or session
// can open the objects.
class KyChannelSecurity {
 public:
  KyChannelSecurity();
  KyChannelSecurity(const KyChannelSecurity&) = delete;
  KyChannelSecurity& operator=(const KyChannelSecurity&) = delete;

  // 0 when the descriptor was built, else the Win32 error.
  uint32_t Status() const { return status_; }
  SECURITY_ATTRIBUTES* Attributes(bool inheritable);

 private:
  uint32_t status_ = 0;
  alignas(DWORD) BYTE authenticatedUsers_[SECURITY_MAX_SID_SIZE] = {};
  alignas(DWORD) BYTE lowLabel_[SECURITY_MAX_SID_SIZE] = {};
  std::vector<DWORD> acl_;  // DWORD-aligned storage for the ACL
  SECURITY_DESCRIPTOR descriptor_ = {};
  SECURITY_ATTRIBUTES attributes_ = {};
};

// Gives a kernel object the mandatory label "S:(ML;;NW;;;LW)" (low integrity,
// no write-up). ConvertStringSecurityDescriptorToSecurityDescriptorW is looked
// up at run time in advapi32; where it is missing (or the system has no
// integrity levels and refuses the label) the object keeps no label. Returns
// 0 when the label was set, else why not; callers go on either way.
uint32_t KyApplyLowIntegrityLabel(HANDLE object);

}  // namespace corvane
