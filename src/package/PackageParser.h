// The unpacked package, for the life of the process: the private working
// directory with the container and the start-up files, the active language,
// and the version-aware extraction of product files.
//
// One class, one source file per concern:
//   PackageParser.cpp     the object, Initialize (in order), Finalize
//   WorkingDirectory.cpp  the working directory and the container in it
//   LanguageFiles.cpp     GetInstallCfgFile: the active tables, the marker file
//   VersionedReplace.cpp  ExtractFile: extract, compare versions, replace
#pragma once

#include <windows.h>

#include <string>

#include "package/ExtractFiles.h"

class CPackageParser {
 public:
  // The process-wide instance, created on first use.
  static CPackageParser* GetInstance();

  CPackageParser() = default;
  virtual ~CPackageParser() = default;
  CPackageParser(const CPackageParser&) = delete;
  CPackageParser& operator=(const CPackageParser&) = delete;

  // Makes the working directory "TesselV2Package_%08X" (in the temporary
  // directory, its long form, the Windows directory or the common
  // application-data directory, the first that works; an elevated run passes
  // over the two temporary ones, which its user controls), writes the package
  // resource there as "CombineFile.combine", loads its file list, loads the
  // install configuration and extracts the start-up files.
  bool Initialize();
  // Makes the common settings file and the string table of `langId` active;
  // with writeLanguageFile 1 also writes the language marker file. Returns 1.
  int GetInstallCfgFile(DWORD langId, int writeLanguageFile);
  // Extracts a product file next to its destination and moves it into place,
  // unless the existing file is newer (or equal, with bEqualVersionNoCopy).
  // An existing file in use is set aside and deleted at the next restart;
  // *needReboot then becomes 1 (it is never cleared here).
  bool ExtractFile(const wchar_t* packagePath, const wchar_t* destination, int bEqualVersionNoCopy, int* needReboot);
  // The same, keeping the file it replaces: renamed aside next to it
  // ("ToDelete_n.kyf", named in `setAside`) instead of deleted, for the
  // caller to put back or delete. `setAside` stays empty when nothing was
  // replaced; `placed` tells whether the package's file is now at
  // `destination` (false when the file in place was kept: it is newer, or
  // equal and kept).
  bool ExtractFileKeeping(const wchar_t* packagePath, const wchar_t* destination, int bEqualVersionNoCopy,
                          std::wstring* setAside, bool* placed);
  int GetExtractDir(wchar_t* out, DWORD capacity) const;  // 1
  int GetLanguageId(DWORD* langId) const;                 // 1 when set
  int Finalize();                                         // 1; removes the working directory
  bool CreateTempDirectoryPath(const wchar_t* name, const wchar_t* base);

  CExtractFiles& Extractor() { return extractor_; }

 private:
  // ExtractFile and ExtractFileKeeping: the file replaced is deleted (now or
  // at the restart, *needReboot set) unless `keptAside` takes its name.
  bool Extract(const wchar_t* packagePath, const wchar_t* destination, int bEqualVersionNoCopy, int* needReboot,
               std::wstring* keptAside, bool* placed);
  // Steps 1-3 of Initialize: a new working directory in the first base that
  // can hold it (its path then in _szExtractTargetDir, else that is empty).
  bool MakeWorkingDirectory();

  wchar_t _szExtractTargetDir[MAX_PATH] = {};
  DWORD langId_ = 0;
  CExtractFiles extractor_;
};
