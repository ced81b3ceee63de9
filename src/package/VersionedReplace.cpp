// The version-aware extraction of a product file: extracted under a random
// name next to its destination, compared with the file in place, and moved
// into place once the file in place is set aside (deleted now, or at the
// next restart when it is in use).
#include "package/VersionedReplace.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <string>

#include "base/Log.h"
#include "core/run_decisions.h"
#include "util/CryptoRandom.h"
#include "package/PackageParser.h"
#include "util/LogText.h"
#include "util/Utils.h"

using corvane::CryptoRandom;
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::kLogWarning;
using corvane::ToLogText;

namespace corvane {

bool IsVersionedFileName(const std::wstring& name) {
  std::wstring tail = name.size() >= 3 ? name.substr(name.size() - 3) : name;
  for (wchar_t& c : tail) c = static_cast<wchar_t>(std::towupper(c));
  return tail == L"DLL" || tail == L"EXE" || tail == L"OCX";
}

ReplaceVerdict DecideVersionedReplace(const VersionNumber& incoming, const VersionNumber& installed, bool keepEqual) {
  switch (decisions::DecideVersionedReplace(ToDecisionVersion(incoming), ToDecisionVersion(installed), keepEqual)) {
    case decisions::Replace::kKeepOlder:
      return ReplaceVerdict::kKeepOlder;
    case decisions::Replace::kKeepEqual:
      return ReplaceVerdict::kKeepEqual;
    case decisions::Replace::kReplace:
      break;
  }
  return ReplaceVerdict::kReplace;
}

}  // namespace corvane

namespace {

constexpr const char* kSource = ".\\PackageParser";

bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

std::wstring DirectoryOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

bool CPackageParser::ExtractFile(const wchar_t* packagePath, const wchar_t* destination, int bEqualVersionNoCopy,
                                 int* needReboot) {
  return Extract(packagePath, destination, bEqualVersionNoCopy, needReboot, nullptr, nullptr);
}

bool CPackageParser::ExtractFileKeeping(const wchar_t* packagePath, const wchar_t* destination,
                                        int bEqualVersionNoCopy, std::wstring* setAside, bool* placed) {
  std::wstring aside;
  bool wasPlaced = false;
  const bool extracted = Extract(packagePath, destination, bEqualVersionNoCopy, nullptr, &aside, &wasPlaced);
  if (setAside) *setAside = aside;
  if (placed) *placed = wasPlaced;
  return extracted;
}

bool CPackageParser::Extract(const wchar_t* packagePath, const wchar_t* destination, int bEqualVersionNoCopy,
                             int* needReboot, std::wstring* keptAside, bool* placed) {
  std::wstring S = packagePath ? packagePath : L"", D = destination ? destination : L"";
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::ExtractFile()->Extract file: %s->%s.",
           ToLogText(S.c_str()).c_str(), ToLogText(D.c_str()).c_str());
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::ExtractFile()->bEqualVersionNoCopy = %d", bEqualVersionNoCopy);

  // A folder of that name is someone's folder, not an older file: never set
  // aside (and deleted with what it holds) in its place.
  const DWORD destAttributes = ::GetFileAttributesW(D.c_str());
  if (destAttributes != INVALID_FILE_ATTRIBUTES && (destAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    WriteLog(kLogError, kSource, __LINE__, "CPackageParser::ExtractFile()->A folder has the file's name, not replaced: %s.",
             ToLogText(D.c_str()).c_str());
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  // 2. A temporary name next to the destination, drawn from the system's
  // generator: a name that others can predict could be taken by them first.
  std::wstring T;
  for (int attempt = 0; attempt < 8; ++attempt) {
    wchar_t tempName[32];
    swprintf(tempName, 32, L"%08x%08x.kyf", CryptoRandom(), CryptoRandom());
    T = DirectoryOf(D) + tempName;
    if (!Exists(T.c_str())) break;
  }
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::ExtractFile()->Firstly, the file will be extracted to %s",
           ToLogText(T.c_str()).c_str());

  // 3. Extract. A partly written file is not left behind.
  if (!extractor_.Extract(S, T)) {
    DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__, "CPackageParser::ExtractFile()->Faile to extract file, last error: %d",
             static_cast<int>(error));
    ::DeleteFileW(T.c_str());
    return false;
  }

  // 4-6. Compare versions of executables that already exist.
  const bool versioned = corvane::IsVersionedFileName(S);
  ::SetFileAttributesW(D.c_str(), FILE_ATTRIBUTE_NORMAL);
  bool existed = Exists(D.c_str());
  if (existed) {
    WriteLog(kLogWarning, kSource, __LINE__, "CPackageParser::ExtractFile()->DestExisted %s",
             ToLogText(D.c_str()).c_str());
    if (versioned) {
      wchar_t oldVersion[64] = {}, newVersion[64] = {};
      corvane::VersionNumber oldNumber, newNumber;
      if (corvane::GetFileVersion(D.c_str(), oldVersion, 64) && corvane::GetFileVersion(T.c_str(), newVersion, 64) &&
          corvane::ParseVersion(oldVersion, &oldNumber) && corvane::ParseVersion(newVersion, &newNumber)) {
        const corvane::ReplaceVerdict verdict =
            corvane::DecideVersionedReplace(newNumber, oldNumber, bEqualVersionNoCopy == 1);
        if (verdict == corvane::ReplaceVerdict::kKeepOlder) {
          WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::ExtractFile()->lower version: %s.",
                   ToLogText(S.c_str()).c_str());
        } else if (verdict == corvane::ReplaceVerdict::kKeepEqual) {
          WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::ExtractFile()->equal version(NoCopy): %s.",
                   ToLogText(S.c_str()).c_str());
        }
        if (verdict != corvane::ReplaceVerdict::kReplace) {
          WriteLog(kLogError, kSource, __LINE__, "CPackageParser::ExtractFile()-> FALSE == bHigherVersion");
          ::DeleteFileW(T.c_str());
          return true;
        }
      }
    }

    // 7. Set the existing file aside; delete it now or at the next restart.
    std::wstring base = DirectoryOf(D) + L"ToDelete";
    std::wstring aside;
    for (int n = 1;; ++n) {
      aside = base + L"_" + std::to_wstring(n) + L".kyf";
      if (!Exists(aside.c_str())) break;
    }
    if (_wrename(D.c_str(), aside.c_str()) != 0) {
      const DWORD error = ::GetLastError();
      WriteLog(kLogError, kSource, __LINE__, "CPackageParser::ExtractFile()-> _trename failed!!!");
      ::DeleteFileW(T.c_str());
      ::SetLastError(error);
      return false;
    }
    // Kept for the caller (a run that may still be undone), or deleted.
    if (keptAside) {
      *keptAside = aside;
    } else if (!::DeleteFileW(aside.c_str())) {
      DWORD error = ::GetLastError();
      WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::ExtractFile()-> DeleteFile failed!!! err = %08X",
               static_cast<unsigned>(error));
      if (error == ERROR_ACCESS_DENIED) {
        corvane::MoveToTempAndDeleteAtReboot(aside.c_str());
        if (needReboot) *needReboot = 1;
      }
    }
  }

  // 8. Move the new file into place.
  if (_wrename(T.c_str(), D.c_str()) != 0) {
    const DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__, "CPackageParser::ExtractFile()-> _trename failed!!!");
    ::DeleteFileW(T.c_str());
    // The file set aside comes back.
    if (keptAside && !keptAside->empty() && _wrename(keptAside->c_str(), D.c_str()) == 0) keptAside->clear();
    ::SetLastError(error);
    return false;
  }
  if (placed) *placed = true;
  return true;
}
