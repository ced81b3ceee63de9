// The unpacked package, for the life of the process: the private working
// directory with the container and the start-up files, the active language,
// and the version-aware extraction of product files.
#pragma once

#include <windows.h>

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
  int GetExtractDir(wchar_t* out, DWORD capacity) const;  // 1
  int GetLanguageId(DWORD* langId) const;                 // 1 when set
  int Finalize();                                          // 1; removes the working directory
  bool CreateTempDirectoryPath(const wchar_t* name, const wchar_t* base);

  CExtractFiles& Extractor() { return m_extractor; }

 private:
  wchar_t _szExtractTargetDir[MAX_PATH] = {};
  DWORD m_langId = 0;
  CExtractFiles m_extractor;
};

// Removes a directory with everything in it. Files that cannot be deleted,
// and a directory that cannot be removed, are deleted at the next restart.
// Links (junctions, symbolic links) are removed, never followed; a root that
// is a link is left alone.
void DeleteDirectoryTree(const wchar_t* directory);

// Opens the temporary directory `temp` for the language marker `marker`,
// held without delete sharing, when no folder of its path is a link and it
// resolves to itself; an invalid handle (logged at level 3) otherwise.
corvane::ScopedFileHandle OpenPlainTemporaryDirectory(const std::wstring& temp, const std::wstring& marker);

// True when the open file lies directly in the open folder, as the file
// system resolves both (also true where it cannot tell).
bool LiesDirectlyIn(HANDLE file, HANDLE folder);

// Opens (or creates) the language marker file at `path` for writing, empty,
// when it is a plain file with one link whose owner this process trusts;
// an invalid handle (logged) for a link, a directory, a hard-linked file or
// a file owned by somebody else.
corvane::ScopedFileHandle OpenMarkerFile(const std::wstring& path);

// Writes the program's package resource (type 256, name 164) to a new file
// at `path` and returns the handle, still open for reading and shared with
// readers only; an invalid handle on failure.
corvane::ScopedFileHandle WriteResourceToFile(const wchar_t* path);
