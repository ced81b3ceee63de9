// New folders of the program's own, "<base>\<prefix>XXXXXXXX" (eight
// hexadecimal digits from the cryptographic generator), that only
// administrators and the system can use (FileUtils::CreatePrivateDirectory),
// made in the first base that can hold one. The working directory of the
// package and the uninstallation copy's folder are both made this way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// The bases, in the order they are tried: the user's temporary directory as
// the system gives it, then its long form, the Windows directory, the common
// application data. An elevated run skips the user's temporary directory:
// what it puts there is used by path later on, and the user's programs
// could turn a folder of theirs on that path into a link meanwhile.
enum class FolderBase { kTemp, kTempLong, kWindows, kProgramData };

// How many names are drawn in one base when the name drawn is taken.
constexpr int kPrivateFolderAttempts = 8;

// A base's path as the system gives it (the temporary directory ends in a
// backslash, the others do not); the temporary directory as it is when it
// has no long form (it does not exist); empty when it cannot be looked up
// or does not fit MAX_PATH.
std::wstring FolderBasePath(FolderBase base);

// "<base>\<prefix>XXXXXXXX", with one backslash between base and name.
std::wstring PrivateFolderPath(const std::wstring& base, const wchar_t* prefix, uint32_t number);

// Whether `name` (a folder's name, no path) is one PrivateFolderPath gives
// for `prefix`: the prefix (in any case) and eight hexadecimal digits.
bool IsPrivateFolderName(const std::wstring& name, const wchar_t* prefix);

struct PrivateFolderRequest {
  const wchar_t* prefix = L"";
  // The first number tried (the caller may have named it in the log
  // already); taken names are drawn anew.
  uint32_t firstNumber = 0;
  bool elevated = false;
  // Makes the folder; false with the last error set. ERROR_ALREADY_EXISTS
  // draws another name, any other error gives the base up. Empty:
  // FileUtils::CreatePrivateDirectory.
  std::function<bool(const std::wstring& folder)> make;
  // Puts what the folder is for into it: true keeps the folder, false gives
  // it back (the folder is removed again, so `use` removes what it put
  // there) and the next base is tried. Empty: kept as it is.
  std::function<bool(const std::wstring& folder, uint32_t number)> use;
  // Told of every base that gave no folder: skipped, not looked up, or
  // failed; with the last name tried there.
  std::function<void(FolderBase base, const std::wstring& basePath, const std::wstring& folder, uint32_t number)>
      failed;
};

// The folder kept (and its number), or false when no base gave one.
bool MakePrivateFolder(const PrivateFolderRequest& request, std::wstring* folder, uint32_t* number);

}  // namespace corvane
