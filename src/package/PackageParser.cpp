// The package parser: the process-wide object, start-up (the working
// directory, the container, the install configuration and the start-up
// files) and clean-up. Its other concerns live beside it:
//   WorkingDirectory.cpp  the private working directory and the container
//   LanguageFiles.cpp     the active language's files and the marker file
//   VersionedReplace.cpp  the version-aware extraction of product files
#include "package/PackageParser.h"

#include <string>

#include "base/Log.h"
#include "base/Product.h"
#include "base/Singleton.h"
#include "config/InstallConfig.h"
#include "package/LeftoverWorkDirs.h"
#include "package/WorkingDirectory.h"
#include "support/CodePageString.h"
#include "util/FileUtils.h"
#include "util/LogText.h"

using corvane::CCodePageString;
using corvane::CInstallConfig;
using corvane::CInstallFileInfo;
using corvane::kLogError;
using corvane::kLogInfo;
using corvane::ToLogText;

namespace {

constexpr const char* kSource = ".\\PackageParser";
constexpr wchar_t kContainerName[] = L"CombineFile.combine";
constexpr wchar_t kConfigName[] = L"InstallConfig.xml";

// Copies at most capacity - 1 characters and terminates.
void Copy(wchar_t* out, size_t capacity, const std::wstring& text) {
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  wmemcpy(out, text.c_str(), n);
  out[n] = L'\0';
}

}  // namespace

CPackageParser* CPackageParser::GetInstance() { return corvane::Singleton<CPackageParser>::Get(); }

bool CPackageParser::Initialize() {
  // 1-3. The private working directory.
  if (!MakeWorkingDirectory()) return false;
  std::wstring dir = _szExtractTargetDir;

  // 4-5. The container and its file list.
  std::wstring container = dir + kContainerName;
  // Held open until Finalize: every extraction reads through this handle.
  corvane::ScopedFileHandle containerFile = WriteResourceToFile(container.c_str());
  if (!containerFile) return false;
  if (!extractor_.LoadFileList(std::move(containerFile), container)) return false;
  WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::Initialize()->Package written to %s, %u files.",
           ToLogText(container.c_str()).c_str(), static_cast<unsigned>(extractor_.GetFileList().size()));
  // What killed runs left beside it goes now (whichever base was taken).
  {
    const std::wstring folder = dir.substr(0, dir.size() - 1);
    const size_t slash = folder.rfind(L'\\');
    if (slash != std::wstring::npos)
      RemoveLeftoverWorkingDirectories(folder.substr(0, slash), folder.substr(slash + 1));
  }

  // 6-7. The install configuration.
  std::wstring config = dir + kConfigName;
  if (!extractor_.Extract(L"\\PackageFiles\\InstallConfig.xml", config) &&
      !extractor_.Extract(L"\\PackageFilesForUninstallQX\\InstallConfig.xml", config))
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
    WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::Initialize()->Extracted %s", extracted.c_str());
    extracted.clear();
  };
  auto extract = [&](const CInstallFileInfo& info) {
    bool ok = extractor_.Extract(info.src.GetWide(), info.dest.GetWide());
    if (!ok) {
      WriteLog(kLogError, kSource, __LINE__, "CPackageParser::Initialize()->Failed to extract %s->%s.",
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
    for (DWORD lang : corvane::kProductLanguages) {
      if (cfg->GetLangFile(lang, info)) extract(info);
    }
    if (cfg->GetOsProxy(info)) extract(info);
    return true;
  };
  bool ok = extractAll();
  report();
  return ok;
}

int CPackageParser::GetExtractDir(wchar_t* out, DWORD capacity) const {
  if (out && capacity) Copy(out, capacity, _szExtractTargetDir);
  return 1;
}

int CPackageParser::GetLanguageId(DWORD* langId) const {
  if (!langId_) return 0;
  if (langId) *langId = langId_;
  return 1;
}

int CPackageParser::Finalize() {
  WriteLog(kLogError, kSource, __LINE__, "CPackageParser::Finalize Enter _szExtractTargetDir = %s",
           ToLogText(_szExtractTargetDir).c_str());
  extractor_.ReleaseContainer();
  if (_szExtractTargetDir[0]) DeleteDirectoryTree(_szExtractTargetDir);
  return 1;
}
