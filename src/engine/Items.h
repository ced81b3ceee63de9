// The engine's work items, one family per source file (with its test in
// tests/win/engine_<family>_test.cpp):
//   CloseApps.cpp          CloseProgramsItem
//   Occupancy.cpp          OccupancyItem
//   Deploy.cpp             DeployItem, UndeployItem
//   Shortcuts.cpp          ShortcutsItem, ShortcutsRemovalItem
//   Registry.cpp           ProductRegistrationItem, RegistrationRemovalItem, UninstallEntryRemovalItem
//   Certificates.cpp       RootCertificatesItem, UserCertificatesRemovalItem
//   Edge.cpp               EdgeRegistrationItem, EdgeProfileItem, EdgeRegistrationRemovalItem
//   InternetExplorer.cpp   InternetExplorerItem
//   Autorun.cpp            RunValuesItem, AutorunTaskRemovalItem, AutorunTaskItem, StartManagerItem
//   InstallSequence.cpp    IconCacheItem, and the two plans (InstallPlan, RemovalPlan)
// Each is required or best-effort as the README's table says, and knows how
// to undo what it did (most through its journal).
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/Runner.h"
#include "engine/WorkItem.h"

namespace corvane {
class CInstallFileInfo;
}  // namespace corvane

namespace corvane::engine {

// --- Closing the product's own programs (CloseApps.cpp) ------------------
// Ends every process running one of the product's programs (the manager
// tool, the UI, the back stage, the browser's native messaging host), found
// by full path. Nothing to undo: a closed program stays closed.
class CloseProgramsItem : public WorkItem {
 public:
  explicit CloseProgramsItem(int weight) : WorkItem("CloseProgramsItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};

// --- Programs holding product modules (Occupancy.cpp) ---------------------
// Asks the OS proxy which programs hold a module of the configuration's
// list and the host whether they may be closed; ends them when it agrees.
// An installation stops (cancelled) when they are not all closed; a removal
// (`stopsRun` false) goes on whatever the answer.
class OccupancyItem : public WorkItem {
 public:
  OccupancyItem(bool stopsRun, int weight)
      : WorkItem("OccupancyItem", Importance::kBestEffort, weight), stopsRun_(stopsRun) {}
  Status Do(Context& context) override;

 private:
  bool stopsRun_;
};

// --- Files (Deploy.cpp) ---------------------------------------------------
// A COM server registered by an installation, for its way back.
struct RegisteredServer {
  std::wstring path;
  bool is64Bit;
  bool replacedOld;  // an older file was in place (and was registered)
};

// Every file entry of the configuration extracted next to its destination
// and moved into place (versioned replace), the COM servers among them
// registered, the installer copied as the product's uninstaller. A file in
// place is set aside by a rename, kept until the run commits and put back
// by Undo (its old version registered again); new files and folders go.
class DeployItem : public WorkItem {
 public:
  explicit DeployItem(int weight) : WorkItem("DeployItem", Importance::kRequired, weight) {}
  Status Do(Context& context) override;
  Status Undo(Context& context) override;

 private:
  std::vector<RegisteredServer> registered_;
};

// The files, the uninstaller and the product's folders removed. A file that
// can be neither deleted nor set aside for the next restart is a failure;
// the removal goes on with the others.
class UndeployItem : public WorkItem {
 public:
  explicit UndeployItem(int weight) : WorkItem("UndeployItem", Importance::kRequired, weight) {}
  Status Do(Context& context) override;
};

// --- Shortcuts (Shortcuts.cpp) ---------------------------------------------
// Every language's shortcut set removed (set aside, so that Undo brings it
// back), then this language's set created.
class ShortcutsItem : public WorkItem {
 public:
  explicit ShortcutsItem(int weight) : WorkItem("ShortcutsItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
class ShortcutsRemovalItem : public WorkItem {
 public:
  explicit ShortcutsRemovalItem(int weight) : WorkItem("ShortcutsRemovalItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};

// --- Registry (Registry.cpp) -----------------------------------------------
// The CSP registration, the uninstall entry and the maker's version keys.
class ProductRegistrationItem : public WorkItem {
 public:
  explicit ProductRegistrationItem(int weight)
      : WorkItem("ProductRegistrationItem", Importance::kRequired, weight) {}
  Status Do(Context& context) override;
};
// The Run values, the maker's keys and the CSP registration removed (the
// uninstall entry stays for UninstallEntryRemovalItem).
class RegistrationRemovalItem : public WorkItem {
 public:
  explicit RegistrationRemovalItem(int weight)
      : WorkItem("RegistrationRemovalItem", Importance::kRequired, weight) {}
  Status Do(Context& context) override;
};
// The uninstall entry removed: the removal's last item, run only when
// everything else is gone.
class UninstallEntryRemovalItem : public WorkItem {
 public:
  explicit UninstallEntryRemovalItem(int weight)
      : WorkItem("UninstallEntryRemovalItem", Importance::kRequired, weight) {}
  Status Do(Context& context) override;
};

// --- Certificates (Certificates.cpp) --------------------------------------
// The package's CA certificates into the machine's ROOT and CA stores; Undo
// removes those that were not there before. A file that does not decode is
// passed over; one that decodes but cannot be added fails the item.
class RootCertificatesItem : public WorkItem {
 public:
  explicit RootCertificatesItem(int weight) : WorkItem("RootCertificatesItem", Importance::kRequired, weight) {}
  Status Do(Context& context) override;
};
// The user's certificates whose key lives in the product's CSP, taken out
// of the personal store ("MY"): by the CSP's name in any letter case
// (`anyCase`, first) or exactly (later in the removal).
class UserCertificatesRemovalItem : public WorkItem {
 public:
  UserCertificatesRemovalItem(bool anyCase, int weight)
      : WorkItem(anyCase ? "UserCertificatesRemovalItem" : "UserCertificatesByProviderRemovalItem",
                 Importance::kBestEffort, weight),
        anyCase_(anyCase) {}
  Status Do(Context& context) override;

 private:
  bool anyCase_;
};

// --- Browsers (Edge.cpp, InternetExplorer.cpp) -----------------------------
class EdgeRegistrationItem : public WorkItem {
 public:
  explicit EdgeRegistrationItem(int weight) : WorkItem("EdgeRegistrationItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
// The bank's extension switched back on in the Edge profile when the
// browser turned it off; Undo writes the file's earlier content back.
class EdgeProfileItem : public WorkItem {
 public:
  explicit EdgeProfileItem(int weight) : WorkItem("EdgeProfileItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
class EdgeRegistrationRemovalItem : public WorkItem {
 public:
  explicit EdgeRegistrationRemovalItem(int weight)
      : WorkItem("EdgeRegistrationRemovalItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
// The bank's domain among Internet Explorer's trusted sites, the trusted
// zone's settings and the secure protocols, and the compatibility-view list.
class InternetExplorerItem : public WorkItem {
 public:
  explicit InternetExplorerItem(int weight) : WorkItem("InternetExplorerItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};

// --- Autorun (Autorun.cpp) -------------------------------------------------
class RunValuesItem : public WorkItem {
 public:
  explicit RunValuesItem(int weight) : WorkItem("RunValuesItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
// The scheduled task deleted; Undo creates it again as it was.
class AutorunTaskRemovalItem : public WorkItem {
 public:
  explicit AutorunTaskRemovalItem(int weight)
      : WorkItem("AutorunTaskRemovalItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
// The scheduled task created (after the manager tool was started).
class AutorunTaskItem : public WorkItem {
 public:
  explicit AutorunTaskItem(int weight) : WorkItem("AutorunTaskItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};
// The manager tool started for the desktop's user; Undo ends it.
class StartManagerItem : public WorkItem {
 public:
  explicit StartManagerItem(int weight) : WorkItem("StartManagerItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
  Status Undo(Context& context) override;
};

// --- The shell's icons (InstallSequence.cpp) -------------------------------
class IconCacheItem : public WorkItem {
 public:
  explicit IconCacheItem(int weight) : WorkItem("IconCacheItem", Importance::kBestEffort, weight) {}
  Status Do(Context& context) override;
};

// --- What the items are made of, callable alone (and tested so) -----------
// CloseApps.cpp: ends every process running the executable at `path` (any
// letter case); 1 after the scan, 0 when the process list cannot be read.
int EndProgramsRunning(Context& context, const wchar_t* path);
// Deploy.cpp: one file entry extracted into place (its COM server
// registered, added to `registered`), the file in place set aside in the
// journal; one removed (a file in use set aside for the restart, which
// sets needReboot). A 64-bit entry on a 32-bit system is skipped.
Status DeployEntry(Context& context, Journal& journal, const CInstallFileInfo& entry,
                   std::vector<RegisteredServer>* registered);
Status RemoveEntry(Context& context, const CInstallFileInfo& entry);
// The versioned copy of `src` (empty: the program's own file, of the
// product's version) to `dest`: an older file never replaces a newer one;
// the file in place is set aside in the journal.
Status CopyVersionedFile(Context& context, Journal& journal, const std::wstring& src, const std::wstring& dest);
// Registry.cpp: hexadecimal digit pairs to bytes, high nibble
// first; characters that are no hexadecimal digit count 0. 0 (nothing
// written) for an odd number of digits or when the bytes do not fit
// `capacity`, else 1.
int HexTextToBytes(const wchar_t* text, BYTE* out, size_t capacity);
// Shortcuts.cpp: a link `pszShortcutFileName` in the folder of `csidl` +
// `pszShortCutSubDir` (a non-empty subfolder carries its own trailing
// backslash); `iconPath` and `arguments` may be null. With a journal, what
// it creates is recorded.
Status CreateShortcut(Journal* journal, const wchar_t* pszShortCutSubDir, const wchar_t* pszShortcutFileName,
                      const wchar_t* targetPath, const wchar_t* iconPath, int csidl, int iconIndex,
                      const wchar_t* arguments);
// This language's shortcut set; every language's sets removed; the set of
// the active tables removed.
Status CreateShortcuts(Context& context, Journal* journal);
void RemoveAllShortcutSets(Context& context);
void RemoveShortcutSet(Context& context);
// Certificates.cpp: the user's certificates bound to the product's CSP (any
// letter case): 0, or the system error code when the store cannot be
// opened. By exact provider name (ANSI): 0, or -1 without a name or store.
DWORD UnregisterAllCerts(const Context& context);
int DeleteCertificatesByProvider(const char* providerName);
// A DER certificate into a machine store (`storeName` in the ANSI code page,
// "MY" when null); 0 or a system error code.
DWORD AddCertificateToStore(const BYTE* encoded, DWORD length, const char* storeName);
// Edge.cpp: re-enables the extension `extensionId` in the Edge profile file
// at `relativePath` below the user's local application-data folder when it
// is marked with state 2 (a missing file or member is no failure). With a
// journal the earlier content is kept to be written back.
Status SetExplorerFile(const wchar_t* relativePath, const wchar_t* extensionId, Journal* journal);
// InternetExplorer.cpp: Internet Explorer's major version (0 unknown, 0xFF
// when no version is recorded: a current one is assumed); the trusted site
// and zone; the compatibility-view list (from version 8 on).
BYTE GetIeMajorVersion();
Status AddTrustedSites(Journal* journal);
Status AddCompatViewSite(Journal* journal);
// Autorun.cpp: the Run values removed; Internet Explorer opened on `url`
// for the desktop's user (1 when it started); the bank's page when the
// tables ask for it.
Status RemoveRunValues(Context& context);
int OpenUrl(const wchar_t* url);
void OpenBankPageWhenInstalled(Context& context);

// --- The plans (InstallSequence.cpp, UninstallSequence.cpp) ---------------
// The install sequence and the removal sequence as lists, in the order of
// the product's documentation, with the log lines and progress it gives.
Plan InstallPlan();
Plan RemovalPlan();

}  // namespace corvane::engine
