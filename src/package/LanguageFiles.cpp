// The package parser's language files: the common settings file and the
// string table of the chosen language made active, and the language marker
// file written for the product's other programs.
#include "package/LanguageFiles.h"

#include <aclapi.h>

#include <string>

#include "base/Log.h"
#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "support/CodePageString.h"
#include "util/FileUtils.h"
#include "util/HeldFolder.h"
#include "util/LogText.h"

using corvane::CCodePageString;
using corvane::CInstallConfig;
using corvane::CInstallFileInfo;
using corvane::CUIConfig;
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::ToLogText;

namespace {

constexpr const char* kSource = ".\\PackageParser";

// The owner of a file is one this process may trust: its own user, the
// owner it gives new objects (Administrators when elevated), the
// Administrators group or the system.
bool IsTrustedOwner(PSID owner) {
  if (!owner || !::IsValidSid(owner)) return false;
  BYTE administrators[SECURITY_MAX_SID_SIZE], system[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  if (::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) &&
      ::EqualSid(owner, administrators))
    return true;
  size = sizeof system;
  if (::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &size) && ::EqualSid(owner, system)) return true;
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
  corvane::ScopedHandle token(rawToken);
  for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    BYTE buffer[SECURITY_MAX_SID_SIZE + 64];
    DWORD got = 0;
    if (!::GetTokenInformation(token.Get(), kind, buffer, sizeof buffer, &got)) continue;
    PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
    if (::EqualSid(owner, sid)) return true;
  }
  return false;
}

}  // namespace

corvane::ScopedFileHandle OpenPlainTemporaryDirectory(const std::wstring& temp, const std::wstring& marker) {
  corvane::ScopedFileHandle folder;
  switch (corvane::OpenHeldFolder(temp, &folder)) {
    case corvane::FolderCheck::kHeld:
      break;
    case corvane::FolderCheck::kCannotOpen:
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageParser::GetInstallCfgFile()->Failed to open the language file %s, LastError = %d",
               ToLogText(marker.c_str()).c_str(), static_cast<int>(::GetLastError()));
      break;
    case corvane::FolderCheck::kLinked:
      WriteLog(kLogError, kSource, __LINE__,
               "CPackageParser::GetInstallCfgFile()->Refused to write the language file %s: the temporary directory "
               "is reached through a link.",
               ToLogText(marker.c_str()).c_str());
      break;
  }
  return folder;
}

corvane::ScopedFileHandle OpenMarkerFile(const std::wstring& path) {
  // The temporary directory belongs to the user, and this process runs
  // elevated: whatever sits at the fixed name is opened as itself, never
  // through a link, and only a plain file of a trusted owner is written to.
  corvane::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
  if (!file) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageParser::GetInstallCfgFile()->Failed to open the language file %s, LastError = %d",
             ToLogText(path.c_str()).c_str(), static_cast<int>(::GetLastError()));
    return file;
  }
  const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info = {};
  bool plain = ::GetFileInformationByHandle(file.Get(), &info) &&
               (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
               info.nNumberOfLinks == 1;
  if (plain && !created) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    plain = ::GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                              &descriptor) == ERROR_SUCCESS &&
            IsTrustedOwner(owner);
    if (descriptor) ::LocalFree(descriptor);
  }
  if (!plain) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageParser::GetInstallCfgFile()->Refused to write the language file %s: not a plain file of ours.",
             ToLogText(path.c_str()).c_str());
    return {};
  }
  // Truncate what was there: the marker is always exactly 512 bytes.
  if (!::SetEndOfFile(file.Get())) return {};
  return file;
}

int CPackageParser::GetInstallCfgFile(DWORD langId, int writeLanguageFile) {
  WriteLog(kLogInfo, kSource, __LINE__, "Set language, id = %d", static_cast<int>(langId));
  CInstallConfig* cfg = CInstallConfig::GetInstance();
  CUIConfig* ui = CUIConfig::GetInstance();
  CInstallFileInfo common, lang;
  cfg->GetCommon(common);
  ui->SetCommonFile(common.dest.GetWide());
  cfg->GetLangFile(langId, lang);
  ui->Load(lang.dest.GetWide());

  wchar_t cspName[256] = {};
  uint32_t capacity = 256;
  if (!ui->GetString(L"IDS_CSP_NAME", cspName, &capacity)) cspName[0] = L'\0';
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::GetInstallCfgFile()->Config file: %s", lang.dest.GetAnsi());

  if (writeLanguageFile == 1) {
    // The marker's name: the CSP name's ANSI bytes as upper-case hex digits
    // (room for 259 digits), then ".bin", in the temporary directory.
    std::string name = CCodePageString(cspName, 0).GetAnsi();
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : name) {
      if (hex.size() + 2 > 259) break;
      hex += kHex[c >> 4];
      hex += kHex[c & 15];
    }
    // The directory GetTempPathA names, in its UTF-16 form (the ANSI form
    // of a user folder outside the code page names no folder at all).
    wchar_t temp[MAX_PATH] = {};
    DWORD tempLength = ::GetTempPathW(MAX_PATH, temp);
    if (tempLength != 0 && tempLength < MAX_PATH) {
      std::wstring path = std::wstring(temp) + std::wstring(hex.begin(), hex.end()) + L".bin";
      unsigned char marker[512] = {};
      marker[0] = static_cast<unsigned char>(langId);
      marker[1] = static_cast<unsigned char>(langId >> 8);
      marker[2] = static_cast<unsigned char>(langId >> 16);
      marker[3] = static_cast<unsigned char>(langId >> 24);
      corvane::ScopedFileHandle folder = OpenPlainTemporaryDirectory(temp, path);
      corvane::ScopedFileHandle file = folder ? OpenMarkerFile(path) : corvane::ScopedFileHandle();
      if (file && !corvane::LiesDirectlyIn(file.Get(), folder.Get())) {
        WriteLog(kLogError, kSource, __LINE__,
                 "CPackageParser::GetInstallCfgFile()->Refused to write the language file %s: it does not lie in the "
                 "temporary directory.",
                 ToLogText(path.c_str()).c_str());
        file.Reset();
      }
      DWORD written = 0;
      if (file) ::WriteFile(file.Get(), marker, sizeof marker, &written, nullptr);
    }
  }
  langId_ = langId;
  return 1;
}
