#include "util/FolderTrust.h"

#include <aclapi.h>
#include <sddl.h>

#include <mutex>

#include "util/FileUtils.h"
#include "util/ScopedHandle.h"

namespace corvane {
namespace {

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return sid && ::IsValidSid(sid) && ::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known);
}

bool IsAdministratorsOrSystem(PSID sid) {
  return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid);
}

// Reads owner and DACL through a handle opened on the folder itself (a link
// is read as the link, never followed).
bool ReadSecurity(const std::wstring& folder, FolderSecurity* security, bool* ownerIsAdministrators) {
  ScopedFileHandle handle(::CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!handle) return false;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  security->ownerIsAdministratorsOrSystem = IsAdministratorsOrSystem(owner);
  security->daclProtected = (control & SE_DACL_PROTECTED) != 0;
  if (ownerIsAdministrators) *ownerIsAdministrators = IsWellKnown(owner, WinBuiltinAdministratorsSid);
  // No DACL at all grants everybody everything.
  security->accessForOthers = dacl == nullptr;
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) {
      security->accessForOthers = true;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;  // denials grant nothing
    PSID trustee = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    const bool own = IsAdministratorsOrSystem(trustee) || (owner && ::EqualSid(trustee, owner)) ||
                     IsWellKnown(trustee, WinCreatorOwnerSid);
    if (!own) security->accessForOthers = true;
  }
  ::LocalFree(descriptor);
  return true;
}

}  // namespace

bool IsTrustedPrivateFolder(const FolderSecurity& security, bool systemKeepsOwners) {
  if (security.accessForOthers) return false;
  if (!systemKeepsOwners) return true;
  return security.ownerIsAdministratorsOrSystem && security.daclProtected;
}

bool ReadFolderSecurity(const std::wstring& folder, FolderSecurity* security) {
  return security && ReadSecurity(folder, security, nullptr);
}

bool SystemKeepsOwners() {
  static std::once_flag once;
  static bool kept = true;
  std::call_once(once, [] {
    // A folder of our own with Administrators as its owner (as every folder
    // CreatePrivateDirectory makes): where the owner reads back as somebody
    // else, this system does not keep owners. When the test cannot be made,
    // owners count as kept: the stricter rule.
    wchar_t windows[MAX_PATH] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 40) return;
    const std::wstring probe =
        std::wstring(windows) + L"\\Temp\\CorvaneOwnerProbe_" + std::to_wstring(::GetCurrentProcessId());
    if (!FileUtils::CreatePrivateDirectory(probe.c_str())) return;
    FolderSecurity security;
    bool administrators = false;
    if (ReadSecurity(probe, &security, &administrators)) kept = administrators;
    ::RemoveDirectoryW(probe.c_str());
  });
  return kept;
}

bool IsTrustedPrivateFolder(const std::wstring& folder) {
  FolderSecurity security;
  return ReadFolderSecurity(folder, &security) && IsTrustedPrivateFolder(security, SystemKeepsOwners());
}

}  // namespace corvane
