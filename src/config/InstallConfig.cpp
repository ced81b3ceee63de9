#include "config/InstallConfig.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "base/Product.h"
#include "base/Singleton.h"
#include "base/Status.h"
#include "util/OsUtil.h"

namespace corvane {
namespace {

// The elements under "lang", in the order of the members, with the language
// identifier that selects each; "en" also takes every identifier not listed.
struct LanguageEntry {
  const char* element;
  uint32_t langId;
};
const LanguageEntry kLanguages[kInstallConfigLanguageCount] = {
    {"cn", 2052}, {"tc", 1028}, {"en", 1033}, {"ru", 1049}, {"fr", 1036}, {"jp", 1041}, {"kr", 1042},
    {"ar", 1025}, {"id", 1057}, {"pl", 1045}, {"th", 1054}, {"de", 1031}, {"kz", 1087}, {"nl", 1043},
};
constexpr int kEnglishIndex = 2;

// ASCII comparison without regard to case: attribute values and macro names
// are ASCII, and the C library's version would depend on the current locale.
template <class Char>
Char LowerAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}
template <class Char>
bool EqualsIgnoringCase(const Char* a, const Char* b) {
  for (; *a && *b; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  }
  return *a == *b;
}

// A named child; a missing child is not an error here (the handle is null and
// the next call on it fails, with the XML layer logging the null handle).
bool Child(KyXmlHandle node, const char* name, KyXmlHandle* child) {
  *child = nullptr;
  return KyXmlGetSingleChild(node, name, child) == KY_OK;
}

// The system Windows directory (260 characters at most), or false.
bool WindowsDirectory(std::wstring* directory) {
  wchar_t buffer[MAX_PATH] = {};
  UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  directory->assign(buffer, length);
  return true;
}

}  // namespace

CInstallConfig* CInstallConfig::GetInstance() { return Singleton<CInstallConfig>::Get(); }

CInstallConfig::CInstallConfig() = default;

CInstallConfig::~CInstallConfig() {
  if (document_) KyXmlFree(document_);
}

void CInstallConfig::SetExtractDir(const CCodePageString& path) {
  std::wstring directory = path.GetWide();
  if (!directory.empty() && directory.back() == L'\\') directory.pop_back();
  extractDir_ = CCodePageString(directory.c_str(), 0);
}

bool CInstallConfig::Load(const CCodePageString& path) {
  if (document_) {
    KyXmlFree(document_);
    document_ = nullptr;
  }
  KyXmlHandle document = nullptr;
  if (KyXmlLoadFromFileW(path.GetWide(), &document) != KY_OK) return false;
  document_ = document;
  return true;
}

bool CInstallConfig::ReadEntry(KyXmlHandle element, CInstallFileInfo& info) const {
  const char* value = nullptr;
  if (KyXmlGetAttribute(element, "src", &value) != KY_OK || !value) return false;
  info.src = CCodePageString(value, 0);
  ExpandMacros(info.src);

  value = nullptr;
  if (KyXmlGetAttribute(element, "dest", &value) != KY_OK || !value) return false;
  info.dest = CCodePageString(value, 0);
  ExpandMacros(info.dest);

  // A flag is set only by the value "true" in any case; it is never cleared here.
  struct Flag {
    const char* attribute;
    bool* field;
  };
  const Flag flags[] = {{"is64Bit", &info.is64Bit},
                        {"needRegister", &info.needRegister},
                        {"share", &info.share},
                        {"equalVersionNoCopy", &info.equalVersionNoCopy}};
  for (const Flag& flag : flags) {
    value = nullptr;
    if (KyXmlGetAttribute(element, flag.attribute, &value) == KY_OK && value && EqualsIgnoringCase(value, "true")) {
      *flag.field = true;
    }
  }
  return true;
}

bool CInstallConfig::Parse() {
  if (!document_) return false;
  KyXmlHandle config = nullptr;
  KyXmlHandle global = nullptr;
  if (!Child(document_, "config", &config) || !Child(config, "global", &global)) return false;

  auto readChild = [this](KyXmlHandle parent, const char* name, CInstallFileInfo& info) {
    KyXmlHandle element = nullptr;
    return Child(parent, name, &element) && ReadEntry(element, info);
  };

  KyXmlHandle img = nullptr;
  if (!Child(global, "img", &img) || !readChild(img, "logo", logo_) || !readChild(img, "ico", icon_) ||
      !readChild(img, "splash", splash_)) {
    return false;
  }
  KyXmlHandle lang = nullptr;
  if (!Child(global, "lang", &lang)) return false;
  for (int i = 0; i < kInstallConfigLanguageCount; ++i) {
    if (!readChild(lang, kLanguages[i].element, languages_[i])) return false;
  }
  if (!readChild(global, "common", common_) || !readChild(global, "uninstall", uninstall_) ||
      !readChild(global, "uninstall_qx", uninstallQx_)) {
    return false;
  }
  KyXmlHandle osproxy = nullptr;
  if (!Child(global, "osproxy", &osproxy) || !readChild(osproxy, Is64BitOs() ? "x64" : "x86", osProxy_)) {
    return false;
  }

  // The deployment list: every element child of "files", whatever its name.
  KyXmlHandle install = nullptr;
  KyXmlHandle files = nullptr;
  if (!Child(config, "install", &install) || !Child(install, "files", &files)) return false;
  uint32_t count = 0;
  if (KyXmlGetChildren(files, nullptr, &count) != KY_OK) return false;
  std::vector<KyXmlHandle> children(count);
  if (count > 0 && KyXmlGetChildren(files, children.data(), &count) != KY_OK) return false;
  files_.clear();
  for (uint32_t i = 0; i < count && i < children.size(); ++i) {
    CInstallFileInfo entry;
    if (!ReadEntry(children[i], entry)) return false;  // the entries read so far stay
    files_.push_back(entry);
  }
  return true;
}

bool CInstallConfig::GetLogo(CInstallFileInfo& info) const {
  info = logo_;
  return true;
}

bool CInstallConfig::GetIcon(CInstallFileInfo& info) const {
  info = icon_;
  return true;
}

bool CInstallConfig::GetSplash(CInstallFileInfo& info) const {
  info = splash_;
  return true;
}

bool CInstallConfig::GetCommon(CInstallFileInfo& info) const {
  info = common_;
  return true;
}

bool CInstallConfig::GetUninstall(CInstallFileInfo& info) const {
  info = uninstall_;
  return true;
}

bool CInstallConfig::GetOsProxy(CInstallFileInfo& info) const {
  info = osProxy_;
  return true;
}

bool CInstallConfig::GetPackagedUninstaller(CInstallFileInfo& info) const {
  if (!std::strstr(uninstallQx_.src.GetAnsi(), "DRAVIK_QX_Uninstall.exe")) return false;
  info = uninstallQx_;
  return true;
}

bool CInstallConfig::GetLangFile(uint32_t langId, CInstallFileInfo& info) const {
  int index = kEnglishIndex;
  for (int i = 0; i < kInstallConfigLanguageCount; ++i) {
    if (kLanguages[i].langId == langId) {
      index = i;
      break;
    }
  }
  info = languages_[index];
  return true;
}

bool CInstallConfig::GetFiles(std::vector<CInstallFileInfo>& files) const {
  files.clear();
  files.insert(files.end(), files_.begin(), files_.end());
  return true;
}

bool CInstallConfig::GetCheckModules(CCodePageString& modules, CCodePageString& proxy, CCodePageString& exclude) const {
  const char* attribute = Is64BitOs() ? "x64" : "x86";
  KyXmlHandle config = nullptr;
  KyXmlHandle install = nullptr;
  KyXmlHandle checkModules = nullptr;
  if (!Child(document_, "config", &config) || !Child(config, "install", &install) ||
      !Child(install, "checkmodules", &checkModules)) {
    return false;
  }
  struct List {
    const char* element;
    CCodePageString* out;
  };
  const List lists[] = {{"module", &modules}, {"proxy", &proxy}, {"exclude", &exclude}};
  for (const List& list : lists) {
    KyXmlHandle element = nullptr;
    const char* value = nullptr;
    if (!Child(checkModules, list.element, &element) || KyXmlGetAttribute(element, attribute, &value) != KY_OK ||
        !value) {
      return false;
    }
    *list.out = CCodePageString(value, 0);
    ExpandMacros(*list.out);
  }
  return true;
}

bool CInstallConfig::ExpandMacros(CCodePageString& text) const {
  // The value of one macro; false for an unknown name (or $(System32_x64) on a
  // 32-bit system). The bitness is asked on every resolution.
  auto resolve = [this](const std::wstring& name, std::wstring* value) {
    const wchar_t* n = name.c_str();
    if (EqualsIgnoringCase(n, L"ExtractDir")) {
      *value = extractDir_.GetWide();
      return true;
    }
    std::wstring windows;
    if (EqualsIgnoringCase(n, L"Windows")) {
      if (!WindowsDirectory(&windows)) return false;
      *value = windows;
      return true;
    }
    if (EqualsIgnoringCase(n, L"System32_x86")) {
      if (!WindowsDirectory(&windows)) return false;
      *value = windows + (Is64BitOs() ? L"\\SysWow64" : L"\\System32");
      return true;
    }
    if (EqualsIgnoringCase(n, L"System32_x64")) {
      if (!Is64BitOs() || !WindowsDirectory(&windows)) return false;
      *value = windows + L"\\System32";
      return true;
    }
    if (EqualsIgnoringCase(n, L"ProgramFiles_x86")) {
      if (!WindowsDirectory(&windows)) return false;
      *value = windows.substr(0, 3) + (Is64BitOs() ? kProgramFilesX86Folder : kProgramFilesFolder);
      return true;
    }
    return false;
  };

  // Leftmost macro first. A value put in is not scanned again: a working
  // directory whose name happens to contain "$(" must stay that directory
  // (and cannot make the expansion loop).
  std::wstring current = text.GetWide();
  size_t from = 0;
  bool changed = false;
  for (;;) {
    size_t open = current.find(L"$(", from);
    if (open == std::wstring::npos) break;
    size_t close = current.find(L')', open + 2);
    if (close == std::wstring::npos) break;
    std::wstring value;
    if (!resolve(current.substr(open + 2, close - open - 2), &value)) break;
    current = current.substr(0, open) + value + current.substr(close + 1);
    from = open + value.size();
    changed = true;
  }
  if (changed) text = CCodePageString(current.c_str(), 0);
  return true;
}

}  // namespace corvane
