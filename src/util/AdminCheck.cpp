#include "util/AdminCheck.h"

#include <vector>

namespace corvane {

bool IsAdministrator() {
  if (!::ImpersonateSelf(SecurityImpersonation)) return false;
  HANDLE token = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, FALSE, &token)) {
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) token = nullptr;
  }

  bool admin = false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  if (token && ::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                          0, &administrators)) {
    // Access rights of this private check: read 1, write 2, all 3.
    const DWORD kAccessRead = 1, kAccessWrite = 2, kAccessAll = kAccessRead | kAccessWrite;
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(administrators) - sizeof(DWORD);
    std::vector<BYTE> aclBuffer(aclSize);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    SECURITY_DESCRIPTOR descriptor;
    if (::InitializeAcl(acl, aclSize, ACL_REVISION2) &&
        ::AddAccessAllowedAce(acl, ACL_REVISION2, kAccessAll, administrators) &&
        ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        ::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
        ::SetSecurityDescriptorGroup(&descriptor, administrators, FALSE) &&
        ::SetSecurityDescriptorOwner(&descriptor, administrators, FALSE) && ::IsValidSecurityDescriptor(&descriptor)) {
      GENERIC_MAPPING mapping = {kAccessRead, kAccessWrite, 0, kAccessAll};
      PRIVILEGE_SET privileges;
      DWORD privilegesSize = sizeof privileges;
      DWORD granted = 0;
      BOOL status = FALSE;
      if (::AccessCheck(&descriptor, token, kAccessRead, &mapping, &privileges, &privilegesSize, &granted, &status))
        admin = status != FALSE;
    }
    ::FreeSid(administrators);
  }
  if (token) ::CloseHandle(token);
  if (!::RevertToSelf()) admin = false;
  return admin;
}

const wchar_t* InsufficientPermissionsText(LANGID langId) {
  switch (langId) {
    case 0x0401: return L"\u0623\u0630\u0648\u0646\u0627\u062a \u063a\u064a\u0631 \u0643\u0627\u0641\u064a\u0629!";
    case 0x0404: return L"\u6b0a\u9650\u4e0d\u8db3\uff01";
    case 0x0407: return L"Unzureichende Berechtigungen!";
    case 0x040C: return L"Autorisations insuffisantes!";
    case 0x0411: return L"\u6a29\u9650\u304c\u4e0d\u5341\u5206\u3067\u3059\uff01";
    case 0x0412: return L"\ubd80\uc871 \uad8c\ud55c!";
    case 0x0413: return L"Onvoldoende rechten!";
    case 0x0415: return L"Niewystarczaj\u0105ce uprawnienia!";
    case 0x0419: return L"\u041d\u0435\u0434\u043e\u0441\u0442\u0430\u0442\u043e\u0447\u043d\u043e \u043f\u0440\u0430\u0432!";
    case 0x041E: return L"\u0e2a\u0e34\u0e17\u0e18\u0e34\u0e4c\u0e44\u0e21\u0e48\u0e40\u0e1e\u0e35\u0e22\u0e07\u0e1e\u0e2d!";
    case 0x0421: return L"Izin tidak memadai!";
    case 0x043F: return L"\u0420\u04b1\u049b\u0441\u0430\u0442\u0442\u0430\u0440\u044b\u04a3\u044b\u0437 \u0436\u0435\u0442\u043a\u0456\u043b\u0456\u043a\u0441\u0456\u0437!";
    case 0x0804: return L"\u6743\u9650\u4e0d\u8db3\uff01";
    default: return L"Insufficient permissions!";
  }
}

}  // namespace corvane
