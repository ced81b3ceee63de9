// The installation engine: CPackageExecutor puts the product on the machine
// and takes it away again, one step at a time, and reports how far it got to
// a CProgressObserver.
//
// One engine serves one sequence (Install or Uninstall) on the wizard's worker
// thread and is then destroyed. Every step is a method of its own, callable
// and testable alone; most take a mode, 1 = install (create, write, register)
// and 3 = remove (delete, unregister). Results are int values used as
// booleans (non-zero is success) unless a step says otherwise. Steps log
// their own failures and never stop a sequence by themselves.
//
// The steps live in one source file per family, so each reads in one sitting:
//   PackageExecutor.cpp     the engine object
//   InstallSequence.cpp     Install, RebuildIconCache
//   UninstallSequence.cpp   Uninstall
//   Deploy.cpp              DeployFiles, DeployFile, UndeployFiles, CopyFile
//   Registry.cpp            SetRegistry, HexTextToBytes, DeleteKeyTree
//   Shortcuts.cpp           SetShortcut and the shortcut sets
//   Certificates.cpp        RegisterRootCert, RegisterFiles, UnregisterAllCerts
//   InternetExplorer.cpp    AddTrustedSites, AddCompatViewSite
//   Edge.cpp                SetChromeRegistry, SetChromeFile
//   CloseApps.cpp           CloseAppBeforeInstallation, KillProcess
//   Occupancy.cpp           CheckOccupiedModules (with OsProxy.cpp and the
//                           policy for ending programs, HoldingProcesses.cpp)
//   Autorun.cpp             Run values, the scheduled task, launching the
//                           manager tool and the bank's page
// Three helpers of these steps are free functions, not members: RegisterFile
// (regsvr32) and OsUtil's KillProcess (one process by id, for the programs
// holding product modules) in util, and SetExplorerFile (the Edge profile)
// beside Edge.cpp.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "base/InstallMode.h"
#include "base/Product.h"
#include "config/InstallConfig.h"

// The engine and its callers name these without the namespace, as its
// interface does: the step modes (1 install, 3 remove), the product version
// and the scheduled task.
using corvane::kAutoRunTaskName;
using corvane::kModeInstall;
using corvane::kModeRemove;
using corvane::kProductVersion;

class CHoldingProcesses;

// The engine's host: it receives the engine's progress (0-100) and answers
// the engine's questions. The wizard implements it; the engine never opens a
// window of its own, does not own the observer and never deletes it through
// this interface.
class CProgressObserver {
 public:
  // The operation has reached `percent`. The engine ignores the result.
  virtual int OnProgress(int percent) = 0;

  // Programs other than the product's own hold product modules (the listed
  // ones of `processes`): may they be closed? True lets the engine end them;
  // false leaves them running and cancels the sequence. Asked on the thread
  // that runs the sequence. An observer that asks nobody answers false, as
  // an unattended run does.
  virtual bool MayClosePrograms(const CHoldingProcesses& processes) { return false; }

 protected:
  ~CProgressObserver() = default;
};

class CPackageExecutor {
 public:
  // Computes programFilesDir and clears both flags. `observer` must outlive
  // the engine.
  explicit CPackageExecutor(CProgressObserver* observer);
  virtual ~CPackageExecutor();
  CPackageExecutor(const CPackageExecutor&) = delete;
  CPackageExecutor& operator=(const CPackageExecutor&) = delete;

  // --- The two sequences (InstallSequence.cpp, UninstallSequence.cpp) ------
  // Non-zero: installed. `cancelled` set: the programs in use were not all
  // closed and nothing was changed.
  int Install();
  // The result of UndeployFiles.
  int Uninstall();
  // Tells the shell that file associations changed, so it redraws icons.
  int RebuildIconCache();

  // --- File deployment (Deploy.cpp) -----------------------------------------
  // Every file entry, then the installer itself as the product's uninstaller.
  // 1 when all succeeded (".chm" entries excepted).
  int DeployFiles();
  // One entry: mode 1 extracts (and registers), any other mode removes.
  int DeployFile(const corvane::CInstallFileInfo& entry, int mode);
  // Removes the entries, the uninstaller and the product's directories.
  // 0 at the first entry that cannot be removed.
  int UndeployFiles();
  // Version-aware copy; 1 when dest holds src's content or a newer version.
  int CopyFile(const wchar_t* src, const wchar_t* dest);

  // --- Registry (Registry.cpp) -----------------------------------------------
  // The CSP registration, the uninstall entry, the maker's version key and
  // the Run values; mode 1 writes, 3 removes. Always 1.
  int SetRegistry(int mode);
  // Hexadecimal digit pairs to bytes, high nibble first; characters that are
  // no hexadecimal digit count 0. 0 (nothing written) for an odd number of
  // digits or when the bytes do not fit `capacity`, else 1.
  static int HexTextToBytes(const wchar_t* text, BYTE* out, size_t capacity);
  // Deletes a key with all its subkeys in the 64-bit (use64) or 32-bit view
  // of a 64-bit system. 0 on success, else a system error code.
  static LONG DeleteKeyTree(HKEY root, const wchar_t* path, bool use64);

  // --- Shortcuts (Shortcuts.cpp) ---------------------------------------------
  // Mode 1: removes every language's set, then creates this language's
  // (its result); mode 3: removes every set (0).
  int SetShortcut(int mode);
  int CreateShortcuts();
  int RemoveAllShortcutSets();
  int RemoveShortcutSet();
  int RemoveShortcutSetV1();
  // A link `pszShortcutFileName` in the folder of `csidl` + `pszShortCutSubDir`
  // (a non-empty subfolder carries its own trailing backslash). `iconPath`
  // and `arguments` may be null.
  void CreateShortcut(const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName, const wchar_t* targetPath,
                      const wchar_t* iconPath, int csidl, int iconIndex, const wchar_t* arguments);
  void RemoveShortcut(const wchar_t* subDir, const wchar_t* linkFileName, int csidl);

  // --- Certificates (Certificates.cpp) ---------------------------------------
  // Mode 1: the package's CA certificates into the machine's ROOT and CA stores.
  int RegisterRootCert(int mode);
  // Mode 3: the user's certificates bound to the product's CSP (exact name). 0.
  int RegisterFiles(int mode);
  // The user's certificates bound to the product's CSP (any letter case).
  // 0, or the system error code when the store cannot be opened.
  DWORD UnregisterAllCerts();
  // `storeName` in the ANSI code page ("MY" when null); 0 or a system error code.
  DWORD AddCertificateToStore(const BYTE* encoded, DWORD length, const char* storeName);
  // `providerName` in the ANSI code page; 0, or -1 without a name or store.
  int DeleteCertificatesByProvider(const char* providerName);

  // --- Browsers (InternetExplorer.cpp, Edge.cpp) -----------------------------
  int AddTrustedSites(int mode);
  BYTE GetIeMajorVersion();
  int AddCompatViewSite(int mode);
  int SetChromeRegistry(int mode);
  int SetChromeFile();

  // --- Closing product programs (CloseApps.cpp) ------------------------------
  // Ends the product's own programs by path. Always 1.
  int CloseAppBeforeInstallation();
  // Ends every process running the executable at `path` (any letter case).
  // 1 after the scan, 0 when the process list cannot be read.
  int KillProcess(const wchar_t* path);

  // --- Programs holding product modules (Occupancy.cpp) ----------------------
  // Asks the OS proxy and, with the host's consent (the observer's
  // MayClosePrograms), closes them (HoldingProcesses.h); sets `cancelled`
  // when they were not all closed.
  int CheckOccupiedModules();

  // --- Autorun and launching (Autorun.cpp) -----------------------------------
  // 0 done, 1 the Run key cannot be opened, 2 a value cannot be written.
  int SetAutoRunRegistry();
  // 0 done, 1 the Run key cannot be opened.
  int RemoveAutoRunRegistry();
  // Deletes the task `taskName`, and with `create` makes it anew. 1 when the
  // last call succeeded.
  int SetAutoRunTask(bool create, const wchar_t* taskName);
  // Starts the manager tool with "/RunMode AutoRun"; 1 when it started.
  int StartAppAfterInstallation();
  // Opens `url` in Internet Explorer; 1 when the browser was started.
  int OpenUrl(const wchar_t* url);
  // Opens the bank's page when the tables ask for it. Always 1.
  int OpenUrlWhenInstalled();

  // --- State, read by the wizard after a sequence ----------------------------
  CProgressObserver* observer;   // not owned
  std::wstring programFilesDir;  // the 32-bit program-files directory, with a trailing backslash
  int needReboot;                // a file or process could only be dealt with at the next restart
  int cancelled;                 // the programs holding product modules were not all closed
};
