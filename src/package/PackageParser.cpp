#include "package/PackageParser.h"

#include <openssl/rand.h>
#include <aclapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <atomic>
#include <mutex>
#include <string>

#include "base/Log.h"
#include "config/InstallConfig.h"
#include "config/UIConfig.h"
#include "package/LeftoverWorkDirs.h"
#include "util/AdminCheck.h"
#include "util/FileUtils.h"
#include "util/LogText.h"
#include "util/ScopedHandle.h"
#include "util/Utils.h"

using corvane::CCodePageString;
using corvane::CInstallConfig;
using corvane::CInstallFileInfo;
using corvane::CUIConfig;
using corvane::ToLogText;

namespace {

constexpr wchar_t kContainerName[] = L"CombineFile.combine";
constexpr wchar_t kConfigName[] = L"InstallConfig.xml";
constexpr DWORD kLanguages[] = {2052, 1028, 1033, 1049, 1036, 1041, 1042, 1025, 1057, 1045, 1054, 1031, 1087, 1043};

bool Exists(const wchar_t* path) { return ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Copies at most capacity - 1 characters and terminates.
void Copy(wchar_t* out, size_t capacity, const std::wstring& text) {
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  wmemcpy(out, text.c_str(), n);
  out[n] = L'\0';
}

std::wstring DirectoryOf(const std::wstring& path) {
  size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

}  // namespace

CPackageParser* CPackageParser::GetInstance() {
  static std::atomic<CPackageParser*> instance{nullptr};
  static std::mutex lock;
  CPackageParser* p = instance.load();
  if (!p) {
    std::lock_guard<std::mutex> guard(lock);
    p = instance.load();
    if (!p) {
      p = new CPackageParser();
      instance.store(p);
    }
  }
  return p;
}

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
    WriteLog(3, ".\\PackageParser", __LINE__,
             "CPackageParser::CreateTempDirectoryPath()->Directory exists already, _szExtractTargetDir = %s",
             ToLogText(_szExtractTargetDir).c_str());
    ::SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  WriteLog(3, ".\\PackageParser", __LINE__,
           "CPackageParser::CreateTempDirectoryPath()->PathIsDirectory Failed, _szExtractTargetDir = %s, LastError = 0x%08X",
           ToLogText(_szExtractTargetDir).c_str(), static_cast<unsigned>(::GetLastError()));
  if (!corvane::FileUtils::CreatePrivateDirectory(_szExtractTargetDir)) {
    DWORD error = ::GetLastError();
    WriteLog(3, ".\\PackageParser", __LINE__,
             "CPackageParser::CreateTempDirectoryPath()->CreateDirectory_SD Failed, _szExtractTargetDir = %s, LastError = 0x%08X",
             ToLogText(_szExtractTargetDir).c_str(), static_cast<unsigned>(error));
    ::SetLastError(error);
    return false;
  }
  return true;
}

corvane::ScopedFileHandle WriteResourceToFile(const wchar_t* path) {
  HRSRC resource = ::FindResourceW(nullptr, MAKEINTRESOURCEW(164), MAKEINTRESOURCEW(256));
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

namespace {

// A 32-bit value from the system's cryptographic generator (RtlGenRandom);
// OpenSSL's generator when that is missing. OpenSSL's would serve as well,
// but seeding it costs a noticeable part of start-up.
uint32_t CryptoRandom() {
  uint32_t random = 0;
  using RtlGenRandomFn = BOOLEAN(WINAPI*)(PVOID, ULONG);
  HMODULE advapi = ::GetModuleHandleW(L"advapi32");
  auto genRandom = advapi ? reinterpret_cast<RtlGenRandomFn>(
                                reinterpret_cast<void*>(::GetProcAddress(advapi, "SystemFunction036")))
                          : nullptr;
  if (!genRandom || !genRandom(&random, sizeof random)) {
    unsigned char seed[16] = {};
    RAND_bytes(seed, sizeof seed);
    RAND_seed(seed, sizeof seed);
    RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof random);
  }
  return random;
}

// A folder query's result: a length of 0 (failure) or one that does not fit
// the buffer (the buffer holds nothing usable) leaves the base empty, and an
// empty base is skipped.
void KeepIfFits(wchar_t* buffer, DWORD length) {
  if (length == 0 || length >= MAX_PATH) buffer[0] = L'\0';
}

}  // namespace

bool CPackageParser::Initialize() {
  // 1. The directory's random suffix.
  wchar_t dirName[64];
  swprintf(dirName, 64, L"TesselV2Package_%08X", CryptoRandom());

  // 2. The temporary directory and its long form.
  wchar_t temp[MAX_PATH] = {}, tempLong[MAX_PATH] = {};
  KeepIfFits(temp, ::GetTempPathW(MAX_PATH, temp));
  DWORD longLength = temp[0] ? ::GetLongPathNameW(temp, tempLong, MAX_PATH) : 0;
  if (longLength == 0 || longLength >= MAX_PATH) Copy(tempLong, MAX_PATH, temp);
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::Initialize()->szTempDirectoryName = %s", ToLogText(dirName).c_str());
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::Initialize()->szTempPath = %s", ToLogText(temp).c_str());
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::Initialize()->szTempPathL = %s", ToLogText(tempLong).c_str());

  // 3. The first base that can hold the working directory. The Windows and
  // common application-data directories are only looked up when the
  // temporary directory cannot take it.
  //
  // An elevated run never uses the temporary directory: everything in the
  // working directory is used by its path later on (the OS proxy started
  // and registered, certificates put into the machine's stores, the
  // packaged uninstaller started, the tree deleted), and the user's programs
  // can turn a folder of theirs on that path into a link while the wizard
  // waits. Below the Windows directory no folder of the path is theirs.
  const bool elevated = corvane::IsAdministrator();
  if (elevated) {
    WriteLog(1, ".\\PackageParser", __LINE__,
             "CPackageParser::Initialize()->An elevated run does not unpack into the user's temporary directory.");
  }
  wchar_t windows[MAX_PATH] = {}, programData[MAX_PATH] = {};
  const struct {
    wchar_t* base;
    const char* failure;
  } bases[] = {
      {temp, "CPackageParser::Initialize()->TEMP Failed, szTempPath = %s"},
      {tempLong, "CPackageParser::Initialize()->Long TEMP Failed, szTempPath = %s"},
      {windows, "CPackageParser::Initialize()->windir Failed, szTempPath = %s"},
      {programData, "CPackageParser::Initialize()->programdata Failed, szTempPath = %s"},
  };
  bool created = false;
  for (const auto& b : bases) {
    if (b.base == windows) KeepIfFits(windows, ::GetWindowsDirectoryW(windows, MAX_PATH));
    if (b.base == programData &&
        ::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, programData) != S_OK)
      programData[0] = L'\0';
    // A base that could not be looked up would put the directory in the
    // current folder or at the drive's root: skipped.
    const bool usersOwn = b.base == temp || b.base == tempLong;
    if (b.base[0] && !(elevated && usersOwn)) {
      // A name that is taken already is drawn anew, a few times.
      for (int attempt = 0; attempt < 8 && !created; ++attempt) {
        if (attempt > 0) swprintf(dirName, 64, L"TesselV2Package_%08X", CryptoRandom());
        created = CreateTempDirectoryPath(dirName, b.base);
        if (!created && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
      }
      if (created) break;
    }
    WriteLog(3, ".\\PackageParser", __LINE__, b.failure, ToLogText(b.base).c_str());
  }
  if (!created) {
    _szExtractTargetDir[0] = L'\0';
    return false;
  }
  std::wstring dir = _szExtractTargetDir;

  // 4-5. The container and its file list.
  std::wstring container = dir + kContainerName;
  // Held open until Finalize: every extraction reads through this handle.
  corvane::ScopedFileHandle containerFile = WriteResourceToFile(container.c_str());
  if (!containerFile) return false;
  if (!m_extractor.LoadFileList(std::move(containerFile), container)) return false;
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::Initialize()->Package written to %s, %u files.",
           ToLogText(container.c_str()).c_str(), static_cast<unsigned>(m_extractor.GetFileList().size()));
  // What killed runs left beside it goes now (whichever base was taken).
  {
    const std::wstring folder = dir.substr(0, dir.size() - 1);
    const size_t slash = folder.rfind(L'\\');
    if (slash != std::wstring::npos) RemoveLeftoverWorkingDirectories(folder.substr(0, slash), folder.substr(slash + 1));
  }

  // 6-7. The install configuration.
  std::wstring config = dir + kConfigName;
  if (!m_extractor.Extract(L"\\PackageFiles\\InstallConfig.xml", config) &&
      !m_extractor.Extract(L"\\PackageFilesForUninstallQX\\InstallConfig.xml", config))
    return false;
  CInstallConfig* cfg = CInstallConfig::GetInstance();
  cfg->SetExtractDir(CCodePageString(dir.c_str(), 0));
  if (!cfg->Load(CCodePageString(config.c_str(), 0)) || !cfg->Parse()) return false;

  // 8-9. The start-up files, each a copy of the configuration's entry. A
  // failure is logged at once; the files extracted are listed together, a
  // few records rather than one per file (every record costs start-up time).
  std::string extracted;
  auto report = [&extracted]() {
    if (extracted.empty()) return;
    WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::Initialize()->Extracted %s", extracted.c_str());
    extracted.clear();
  };
  auto extract = [&](const CInstallFileInfo& info) {
    bool ok = m_extractor.Extract(info.src.GetWide(), info.dest.GetWide());
    if (!ok) {
      WriteLog(3, ".\\PackageParser", __LINE__, "CPackageParser::Initialize()->Failed to extract %s->%s.",
               info.src.GetAnsi(), info.dest.GetAnsi());
      return false;
    }
    std::string item = std::string(info.src.GetAnsi()) + "->" + info.dest.GetAnsi() + ".";
    // One record holds 4096 bytes of text: never split a path between two.
    if (!extracted.empty() && extracted.size() + 1 + item.size() > 3500) report();
    extracted += (extracted.empty() ? "" : " ") + item;
    return true;
  };
  auto extractAll = [&]() {
    CInstallFileInfo info;
    if (!cfg->GetLogo(info) || !extract(info)) return false;
    if (!cfg->GetIcon(info) || !extract(info)) return false;
    if (!cfg->GetSplash(info) || !extract(info)) return false;
    if (!cfg->GetCommon(info) || !extract(info)) return false;
    if (cfg->GetPackagedUninstaller(info) && !extract(info)) return false;
    for (DWORD lang : kLanguages) {
      if (cfg->GetLangFile(lang, info)) extract(info);
    }
    if (cfg->GetOsProxy(info)) extract(info);
    return true;
  };
  bool ok = extractAll();
  report();
  return ok;
}

namespace {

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
  // Held without delete sharing: while the marker is written, nobody can
  // rename the folder or put a link in its place.
  corvane::ScopedFileHandle folder(::CreateFileW(temp.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) {
    WriteLog(3, ".\\PackageParser", __LINE__,
             "CPackageParser::GetInstallCfgFile()->Failed to open the language file %s, LastError = %d",
             ToLogText(marker.c_str()).c_str(), static_cast<int>(::GetLastError()));
    return folder;
  }
  // The folder as the file system resolves it must be the folder as named:
  // a junction or link on the way (the user's programs can make one in
  // their own folders) would lead this elevated write somewhere else.
  wchar_t longForm[MAX_PATH] = {};
  const DWORD longLength = ::GetLongPathNameW(temp.c_str(), longForm, MAX_PATH);
  std::wstring named = longLength && longLength < MAX_PATH ? std::wstring(longForm, longLength) : temp;
  while (named.size() > 3 && named.back() == L'\\') named.pop_back();
  std::wstring resolved;
  const bool linked = corvane::PathHasReparsePoint(named) ||
                      (corvane::ResolvedPathOf(folder.Get(), &resolved) && _wcsicmp(resolved.c_str(), named.c_str()) != 0);
  if (linked) {
    WriteLog(3, ".\\PackageParser", __LINE__,
             "CPackageParser::GetInstallCfgFile()->Refused to write the language file %s: the temporary directory is "
             "reached through a link.",
             ToLogText(marker.c_str()).c_str());
    return {};
  }
  return folder;
}

bool LiesDirectlyIn(HANDLE file, HANDLE folder) {
  std::wstring filePath, folderPath;
  // Without the query (before Vista) the folder's own checks stand alone.
  if (!corvane::ResolvedPathOf(file, &filePath) || !corvane::ResolvedPathOf(folder, &folderPath)) return true;
  const size_t slash = filePath.rfind(L'\\');
  return slash != std::wstring::npos && _wcsicmp(filePath.substr(0, slash).c_str(), folderPath.c_str()) == 0;
}

corvane::ScopedFileHandle OpenMarkerFile(const std::wstring& path) {
  // The temporary directory belongs to the user, and this process runs
  // elevated: whatever sits at the fixed name is opened as itself, never
  // through a link, and only a plain file of a trusted owner is written to.
  corvane::ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
  if (!file) {
    WriteLog(3, ".\\PackageParser", __LINE__,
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
    plain = ::GetSecurityInfo(file.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &descriptor) == ERROR_SUCCESS &&
            IsTrustedOwner(owner);
    if (descriptor) ::LocalFree(descriptor);
  }
  if (!plain) {
    WriteLog(3, ".\\PackageParser", __LINE__,
             "CPackageParser::GetInstallCfgFile()->Refused to write the language file %s: not a plain file of ours.",
             ToLogText(path.c_str()).c_str());
    return {};
  }
  // Truncate what was there: the marker is always exactly 512 bytes.
  if (!::SetEndOfFile(file.Get())) return {};
  return file;
}

int CPackageParser::GetInstallCfgFile(DWORD langId, int writeLanguageFile) {
  WriteLog(1, ".\\PackageParser", __LINE__, "Set language, id = %d", static_cast<int>(langId));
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
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::GetInstallCfgFile()->Config file: %s", lang.dest.GetAnsi());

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
      if (file && !LiesDirectlyIn(file.Get(), folder.Get())) {
        WriteLog(3, ".\\PackageParser", __LINE__,
                 "CPackageParser::GetInstallCfgFile()->Refused to write the language file %s: it does not lie in the "
                 "temporary directory.",
                 ToLogText(path.c_str()).c_str());
        file.Reset();
      }
      DWORD written = 0;
      if (file) ::WriteFile(file.Get(), marker, sizeof marker, &written, nullptr);
    }
  }
  m_langId = langId;
  return 1;
}

bool CPackageParser::ExtractFile(const wchar_t* packagePath, const wchar_t* destination, int bEqualVersionNoCopy,
                                 int* needReboot) {
  std::wstring S = packagePath ? packagePath : L"", D = destination ? destination : L"";
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->Extract file: %s->%s.", ToLogText(S.c_str()).c_str(),
           ToLogText(D.c_str()).c_str());
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->bEqualVersionNoCopy = %d", bEqualVersionNoCopy);

  // 2. A temporary name next to the destination, drawn from the system's
  // generator: a name that others can predict could be taken by them first.
  std::wstring T;
  for (int attempt = 0; attempt < 8; ++attempt) {
    wchar_t tempName[32];
    swprintf(tempName, 32, L"%08x%08x.kyf", CryptoRandom(), CryptoRandom());
    T = DirectoryOf(D) + tempName;
    if (!Exists(T.c_str())) break;
  }
  WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->Firstly, the file will be extracted to %s",
           ToLogText(T.c_str()).c_str());

  // 3. Extract. A partly written file is not left behind.
  if (!m_extractor.Extract(S, T)) {
    DWORD error = ::GetLastError();
    WriteLog(3, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->Faile to extract file, last error: %d",
             static_cast<int>(error));
    ::DeleteFileW(T.c_str());
    return false;
  }

  // 4-6. Compare versions of executables that already exist.
  std::wstring tail = S.size() >= 3 ? S.substr(S.size() - 3) : S;
  for (wchar_t& c : tail) c = static_cast<wchar_t>(towupper(c));
  bool versioned = tail == L"DLL" || tail == L"EXE" || tail == L"OCX";
  ::SetFileAttributesW(D.c_str(), FILE_ATTRIBUTE_NORMAL);
  bool existed = Exists(D.c_str());
  if (existed) {
    WriteLog(2, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->DestExisted %s", ToLogText(D.c_str()).c_str());
    if (versioned) {
      wchar_t oldVersion[64] = {}, newVersion[64] = {};
      corvane::VersionNumber oldNumber, newNumber;
      if (corvane::GetFileVersion(D.c_str(), oldVersion, 64) && corvane::GetFileVersion(T.c_str(), newVersion, 64) &&
          corvane::ParseVersion(oldVersion, &oldNumber) && corvane::ParseVersion(newVersion, &newNumber)) {
        int order = corvane::CompareVersion(newNumber, oldNumber);
        bool copy = true;
        if (order < 0) {
          WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->lower version: %s.", ToLogText(S.c_str()).c_str());
          copy = false;
        } else if (order == 0 && bEqualVersionNoCopy == 1) {
          WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()->equal version(NoCopy): %s.",
                   ToLogText(S.c_str()).c_str());
          copy = false;
        }
        if (!copy) {
          WriteLog(3, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()-> FALSE == bHigherVersion");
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
      WriteLog(3, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()-> _trename failed!!!");
      ::DeleteFileW(T.c_str());
      return false;
    }
    if (!::DeleteFileW(aside.c_str())) {
      DWORD error = ::GetLastError();
      WriteLog(1, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()-> DeleteFile failed!!! err = %08X",
               static_cast<unsigned>(error));
      if (error == ERROR_ACCESS_DENIED) {
        corvane::MoveToTempAndDeleteAtReboot(aside.c_str());
        if (needReboot) *needReboot = 1;
      }
    }
  }

  // 8. Move the new file into place.
  if (_wrename(T.c_str(), D.c_str()) != 0) {
    WriteLog(3, ".\\PackageParser", __LINE__, "CPackageParser::ExtractFile()-> _trename failed!!!");
    ::DeleteFileW(T.c_str());
    return false;
  }
  return true;
}

int CPackageParser::GetExtractDir(wchar_t* out, DWORD capacity) const {
  if (out && capacity) Copy(out, capacity, _szExtractTargetDir);
  return 1;
}

int CPackageParser::GetLanguageId(DWORD* langId) const {
  if (!m_langId) return 0;
  if (langId) *langId = m_langId;
  return 1;
}

void DeleteDirectoryTree(const wchar_t* directory) {
  std::wstring dir = directory ? directory : L"";
  while (!dir.empty() && dir.back() == L'\\') dir.pop_back();
  if (dir.empty()) return;
  // Nothing there: nothing to remove now or at the next restart.
  if (::GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES &&
      (::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND))
    return;
  // A link is never followed: what it points to is not ours to delete. The
  // tree's root must be a real folder; links inside are removed themselves.
  if (corvane::IsReparsePoint(dir.c_str())) {
    WriteLog(3, ".\\PackageParser", __LINE__, "DeleteDirectoryTree()->%s is a link, not removed.",
             ToLogText(dir.c_str()).c_str());
    return;
  }
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = dir + L"\\" + name;
      if (path.size() >= MAX_PATH) continue;
      const bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // Removes the link (a junction or directory link is removed as a
        // folder, which takes only the link away).
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        BOOL removed = isDirectory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
        if (!removed) ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
      } else if (isDirectory) {
        DeleteDirectoryTree(path.c_str());
      } else {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (!::DeleteFileW(path.c_str())) corvane::MoveToTempAndDeleteAtReboot(path.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::RemoveDirectoryW(dir.c_str())) ::MoveFileExW(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

int CPackageParser::Finalize() {
  WriteLog(3, ".\\PackageParser", __LINE__, "CPackageParser::Finalize Enter _szExtractTargetDir = %s",
           ToLogText(_szExtractTargetDir).c_str());
  m_extractor.ReleaseContainer();
  if (_szExtractTargetDir[0]) DeleteDirectoryTree(_szExtractTargetDir);
  return 1;
}
