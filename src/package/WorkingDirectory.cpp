// The package parser's private working directory ("TesselV2Package_%08X"
// in the first base that can hold it, created new with a DACL of its own)
// and the container written into it from the program's resource.
#include "package/PackageParser.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "base/Log.h"
#include "base/Product.h"
#include "util/CryptoRandom.h"
#include "package/WorkingDirectory.h"
#include "util/AdminCheck.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/PrivateFolder.h"

using corvane::CryptoRandom;
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::ToLogText;

namespace {

constexpr const char* kSource = ".\\PackageParser";

// Copies at most capacity - 1 characters and terminates.
void Copy(wchar_t* out, size_t capacity, const std::wstring& text) {
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  wmemcpy(out, text.c_str(), n);
  out[n] = L'\0';
}

}  // namespace

bool CPackageParser::CreateTempDirectoryPath(const wchar_t* name, const wchar_t* base) {
  std::wstring dir = base ? base : L"";
  if (dir.empty() || dir.back() != L'\\') dir += L'\\';
  dir += name;
  dir += L'\\';
  if (dir.size() >= MAX_PATH) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  Copy(_szExtractTargetDir, MAX_PATH, dir);
  // The working directory is always a new one of our own: only
  // administrators and the system can reach what it holds. An existing
  // folder of that name (anybody can create one in the temporary
  // directory) is never used.
  if (corvane::IsDirectory(_szExtractTargetDir)) {
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageParser::CreateTempDirectoryPath()->Directory exists already, _szExtractTargetDir = %s",
             ToLogText(_szExtractTargetDir).c_str());
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  WriteLog(
      kLogError, kSource, __LINE__,
      "CPackageParser::CreateTempDirectoryPath()->PathIsDirectory Failed, _szExtractTargetDir = %s, LastError = 0x%08X",
      ToLogText(_szExtractTargetDir).c_str(), static_cast<unsigned>(::GetLastError()));
  if (!corvane::FileUtils::CreatePrivateDirectory(_szExtractTargetDir)) {
    DWORD error = ::GetLastError();
    WriteLog(kLogError, kSource, __LINE__,
             "CPackageParser::CreateTempDirectoryPath()->CreateDirectory_SD Failed, _szExtractTargetDir = %s, "
             "LastError = 0x%08X",
             ToLogText(_szExtractTargetDir).c_str(), static_cast<unsigned>(error));
    ::SetLastError(error);
    return false;
  }
  return true;
}

corvane::ScopedFileHandle WriteResourceToFile(const wchar_t* path) {
  HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(corvane::kPackageResourceName),
                                   MAKEINTRESOURCEW(corvane::kPackageResourceType));
  if (!resource) return {};
  DWORD size = ::SizeofResource(nullptr, resource);
  HGLOBAL loaded = ::LoadResource(nullptr, resource);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (!data || size == 0) return {};
  // Readers may share it; nobody may write, rename or delete it while the
  // handle is held.
  corvane::ScopedFileHandle file(corvane::FileUtils::CreateFile_SD(
      path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  // In pieces of 64 KB, as a file copy goes: measurably faster under Wine
  // than one call over the whole megabytes-large resource.
  const BYTE* bytes = static_cast<const BYTE*>(data);
  for (DWORD done = 0; done < size;) {
    DWORD chunk = size - done < 65536 ? size - done : 65536, written = 0;
    if (!::WriteFile(file.Get(), bytes + done, chunk, &written, nullptr) || written != chunk) return {};
    done += chunk;
  }
  return file;
}

bool CPackageParser::MakeWorkingDirectory() {
  // 1. The directory's random suffix.
  corvane::PrivateFolderRequest request;
  request.prefix = corvane::kWorkingDirectoryPrefix;
  request.firstNumber = CryptoRandom();
  const std::wstring firstName = corvane::PrivateFolderPath(L"", request.prefix, request.firstNumber).substr(1);

  // 2. The temporary directory and its long form.
  const std::wstring temp = corvane::FolderBasePath(corvane::FolderBase::kTemp);
  const std::wstring tempLong = corvane::FolderBasePath(corvane::FolderBase::kTempLong);
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::Initialize()->szTempDirectoryName = %s",
           ToLogText(firstName).c_str());
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::Initialize()->szTempPath = %s", ToLogText(temp).c_str());
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::Initialize()->szTempPathL = %s", ToLogText(tempLong).c_str());

  // 3. The first base that can hold the working directory
  // (util/PrivateFolder.h). An elevated run never uses the temporary
  // directory: everything in the working directory is used by its path
  // later on (the OS proxy started and registered, certificates put into
  // the machine's stores, the packaged uninstaller started, the tree
  // deleted).
  request.elevated = corvane::IsAdministrator();
  if (request.elevated) {
    WriteLog(kLogInfo, kSource, __LINE__,
             "CPackageParser::Initialize()->An elevated run does not unpack into the user's temporary directory.");
  }
  request.make = [this](const std::wstring& folder) {
    const size_t slash = folder.rfind(L'\\');
    return CreateTempDirectoryPath(folder.substr(slash + 1).c_str(), folder.substr(0, slash + 1).c_str());
  };
  request.failed = [](corvane::FolderBase base, const std::wstring& basePath, const std::wstring&, uint32_t) {
    const char* failure = "CPackageParser::Initialize()->programdata Failed, szTempPath = %s";
    if (base == corvane::FolderBase::kTemp) failure = "CPackageParser::Initialize()->TEMP Failed, szTempPath = %s";
    if (base == corvane::FolderBase::kTempLong)
      failure = "CPackageParser::Initialize()->Long TEMP Failed, szTempPath = %s";
    if (base == corvane::FolderBase::kWindows) failure = "CPackageParser::Initialize()->windir Failed, szTempPath = %s";
    WriteLog(kLogError, kSource, __LINE__, failure, ToLogText(basePath).c_str());
  };
  if (!corvane::MakePrivateFolder(request, nullptr, nullptr)) {
    _szExtractTargetDir[0] = L'\0';
    return false;
  }
  return true;
}
