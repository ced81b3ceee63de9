// Installed-product and file version queries: the product's uninstall entry,
// a file's version resource, four-part version texts and their order, and
// moving an in-use file aside for deletion at the next restart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

namespace decisions {
struct Version;
}  // namespace decisions

// A four-part version, most significant first. Callers start from all zero;
// a text that does not parse leaves it so.
struct VersionNumber {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  uint32_t revision = 0;
};

// The same version in the form the run's decisions take.
decisions::Version ToDecisionVersion(const VersionNumber& v);

struct ProductInfo {
  wchar_t szProductCode[260];
  wchar_t szVersion[128];          // "DisplayVersion"
  wchar_t szUninstallString[520];  // "UninstallString"
};

// Reads "DisplayVersion" of the product's uninstall entry (HKLM, under
// SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall) in this process's
// own registry view.
// 1 = answered: *installed is 0 (no such key) or 1 (version copied);
// 0 = the question could not be answered (the last error is
// ERROR_BUFFER_OVERFLOW when the capacity, in characters, is too small).
int GetCurrentVersion(const wchar_t* pszProductcode, wchar_t* version, uint32_t capacity, int* installed);

// 1 when the product's uninstall entry has both "DisplayVersion" and
// "UninstallString" (the record is filled), else 0. An "UninstallString" of
// type REG_EXPAND_SZ is expanded from the system's environment.
int GetProductInfo(const wchar_t* pszProductcode, ProductInfo* info);

// The "FileVersion" text of the file's version resource (first translation),
// normalised: blanks dropped, "," made ".", cut at the first other character.
// 1 = copied; 0 = no version, unreadable file, or capacity (characters,
// terminator included) too small.
int GetFileVersion(const wchar_t* path, wchar_t* version, uint32_t capacity);

// Digits separated by "." or ",": up to four parts (a fifth is ignored,
// missing and empty parts are 0, a part beyond 32 bits counts as 4294967295).
// 1 = parsed into *out; 0 = rejected, *out untouched.
int ParseVersion(const wchar_t* text, VersionNumber* out);

// 1 if a is newer than b, 0 if equal, -1 if a is older.
int CompareVersion(const VersionNumber& a, const VersionNumber& b);

// Moves the file to a new "_@" temporary name on its own volume (the Windows
// TEMP directory when it lies on the Windows drive, else the drive's root)
// and schedules that name for deletion at the next restart. 1 = done.
int MoveToTempAndDeleteAtReboot(const wchar_t* path);

// The files and folders the system deletes at the next restart (the sources
// of PendingFileRenameOperations without a new name), as plain paths
// ("C:\..."); empty when there are none or the list cannot be read.
std::vector<std::wstring> PendingRestartDeletions();

// Whether `pending` (one of PendingRestartDeletions) is `file` or what this
// program made of it when it could not delete it: the "_@*.tmp" name it was
// set aside under (MoveToTempAndDeleteAtReboot: such a name no longer tells
// which file it was, so every one counts), "<file>_Discard_<n>" or a
// "ToDelete_<n>.kyf" beside it.
bool IsSetAsideCopyOf(const std::wstring& pending, const std::wstring& file);

}  // namespace corvane

namespace corvane {

// Runs the system's regsvr32 silently on a COM server: register, or
// unregister when `registerServer` is false. On 64-bit Windows a 32-bit server
// goes to the SysWOW64 copy and a 64-bit one (is64Bit) to the native one; on
// 32-bit Windows an is64Bit server is refused without starting anything.
// Waits at most 5000 ms. Registering succeeds only when regsvr32 ended in
// time with exit code 0, so a broken server fails its file entry;
// unregistering succeeds once regsvr32 has started, so a broken server never
// blocks a removal. 1 = success, else 0.
int RegisterFile(const wchar_t* path, bool is64Bit, bool registerServer);

}  // namespace corvane
