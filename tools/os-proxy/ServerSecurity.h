// Who may call the OS proxy: Administrators and SYSTEM only. It tells which
// processes hold which modules and what their programs are, and it runs with
// the rights of the installer that started it.
#pragma once

#include <windows.h>

namespace corvane::osproxy {

// COM_RIGHTS_EXECUTE | COM_RIGHTS_EXECUTE_LOCAL (objidl.h).
inline constexpr DWORD kComRightsExecuteLocal = 0x1 | 0x2;

// An absolute security descriptor (CoInitializeSecurity takes no other
// kind) granting kComRightsExecuteLocal to BUILTIN\Administrators and
// SYSTEM, owned by Administrators. The storage lives in the object.
class ServerSecurity {
 public:
  ServerSecurity() {
    DWORD size = sizeof administrators_;
    DWORD systemSize = sizeof system_;
    ok_ = ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_, &size) &&
          ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &systemSize) &&
          ::InitializeAcl(reinterpret_cast<PACL>(acl_), sizeof acl_, ACL_REVISION) &&
          ::AddAccessAllowedAce(reinterpret_cast<PACL>(acl_), ACL_REVISION, kComRightsExecuteLocal, administrators_) &&
          ::AddAccessAllowedAce(reinterpret_cast<PACL>(acl_), ACL_REVISION, kComRightsExecuteLocal, system_) &&
          ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          ::SetSecurityDescriptorOwner(&descriptor_, administrators_, FALSE) &&
          ::SetSecurityDescriptorGroup(&descriptor_, administrators_, FALSE) &&
          ::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_), FALSE);
  }
  ServerSecurity(const ServerSecurity&) = delete;
  ServerSecurity& operator=(const ServerSecurity&) = delete;

  // Null when it could not be built.
  PSECURITY_DESCRIPTOR Descriptor() { return ok_ ? &descriptor_ : nullptr; }

 private:
  bool ok_ = false;
  alignas(DWORD) BYTE administrators_[SECURITY_MAX_SID_SIZE] = {};
  alignas(DWORD) BYTE system_[SECURITY_MAX_SID_SIZE] = {};
  alignas(DWORD) BYTE acl_[256] = {};
  SECURITY_DESCRIPTOR descriptor_ = {};
};

}  // namespace corvane::osproxy
