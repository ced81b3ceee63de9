// The install configuration document "InstallConfig.xml": what is extracted
// into the working directory, what is deployed where and with which options,
// and which modules must not be in use while installing.
//
// Calling order at start-up (the package parser):
//   CInstallConfig* config = CInstallConfig::GetInstance();
//   config->SetExtractDir(workingDirectory);  // the value of $(ExtractDir)
//   config->Load(documentPath);
//   config->Parse();                          // expands the path macros
// and then the accessors, from any thread (the instance is only read then).
//
// Path macros, names compared without regard to case:
//   $(ExtractDir)        the working directory, without a trailing backslash
//   $(Windows)           the system Windows directory
//   $(System32_x86)      <Windows>\SysWow64 on a 64-bit system, <Windows>\System32 on a 32-bit one
//   $(System32_x64)      <Windows>\System32 on a 64-bit system; unknown on a 32-bit one
//   $(ProgramFiles_x86)  <drive of Windows>Program Files (x86) on a 64-bit system,
//                        <drive of Windows>Program Files on a 32-bit one
#pragma once

#include <cstdint>
#include <vector>

#include "support/CodePageString.h"
#include "support/KyXml.h"

namespace corvane {

// One file entry of the document (value type).
class CInstallFileInfo {
 public:
  CCodePageString src;   // path inside the package, macros expanded
  CCodePageString dest;  // target path on the machine, macros expanded
  bool is64Bit = false;
  bool needRegister = false;
  bool share = false;
  bool equalVersionNoCopy = false;
};

// The language entries of "lang", in this order (the program's standard order
// of the fourteen languages).
inline constexpr int kInstallConfigLanguageCount = 14;

class CInstallConfig {
 public:
  // The process-wide instance, created on first use.
  static CInstallConfig* GetInstance();

  // An empty configuration: no document, empty entries, empty file list.
  // (The program uses GetInstance; separate instances serve tests.)
  CInstallConfig();
  virtual ~CInstallConfig();
  CInstallConfig(const CInstallConfig&) = delete;
  CInstallConfig& operator=(const CInstallConfig&) = delete;

  // The value of $(ExtractDir): the path without one trailing backslash.
  void SetExtractDir(const CCodePageString& path);
  // Loads the document at the path's ANSI form; frees a previous one first.
  bool Load(const CCodePageString& path);
  // Reads the "global" and "files" parts; true when both were read completely.
  bool Parse();

  bool GetLogo(CInstallFileInfo& info) const;
  bool GetIcon(CInstallFileInfo& info) const;
  bool GetSplash(CInstallFileInfo& info) const;
  bool GetCommon(CInstallFileInfo& info) const;
  bool GetUninstall(CInstallFileInfo& info) const;
  bool GetOsProxy(CInstallFileInfo& info) const;
  // False, without copying, unless the entry's src names
  // "DRAVIK_QX_Uninstall.exe" (case-sensitive).
  bool GetPackagedUninstaller(CInstallFileInfo& info) const;
  // The string table of a language; identifiers outside the table give "en".
  bool GetLangFile(uint32_t langId, CInstallFileInfo& info) const;
  // Replaces the caller's list with the file entries, in document order.
  bool GetFiles(std::vector<CInstallFileInfo>& files) const;
  // The "checkmodules" lists for this system's bitness (attribute x64 or x86),
  // macros expanded; read from the document on every call. True when all
  // three were read (outputs read before a failure keep their values).
  bool GetCheckModules(CCodePageString& modules, CCodePageString& proxy, CCodePageString& exclude) const;
  // Expands the path macros in place, left to right. An unknown macro (and
  // $(System32_x64) on a 32-bit system) stops the expansion there: it and the
  // rest of the text stay as they are. Always true.
  bool ExpandMacros(CCodePageString& text) const;

 private:
  bool ReadEntry(KyXmlHandle element, CInstallFileInfo& info) const;

  KyXmlHandle document_ = nullptr;
  CCodePageString extractDir_;
  CInstallFileInfo logo_;
  CInstallFileInfo icon_;
  CInstallFileInfo splash_;
  CInstallFileInfo uninstall_;
  CInstallFileInfo uninstallQx_;
  CInstallFileInfo common_;
  CInstallFileInfo languages_[kInstallConfigLanguageCount];
  CInstallFileInfo osProxy_;
  std::vector<CInstallFileInfo> files_;
};

}  // namespace corvane
