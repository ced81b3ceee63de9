// Programs other than the product's own may still have product modules
// loaded (a browser holding the PKCS #11 module or an add-in). The OS proxy
// names them; the host is asked whether they may be closed (the wizard asks
// the user with the kill dialog), and the sequence is cancelled when they
// are not all closed.
#include <windows.h>

#include <string>
#include <vector>

#include "base/Log.h"
#include "config/InstallConfig.h"
#include "engine/HoldingProcesses.h"
#include "engine/StepSupport.h"
#include "engine/OsProxy.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/PackageExecutor.h"
#include "support/CodePageString.h"
#include "util/FileUtils.h"
#include "util/Utils.h"

namespace corvane::engine {
namespace {

constexpr const char* kSource = ".\\PackageExecutor";

// What the OS proxy may answer at once.
constexpr DWORD kMaxProcesses = 128;

// A full path: "X:\..." or "\\server\...".
bool IsFullPath(const std::wstring& path) {
  if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) return true;
  return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

// False only when the system says that nothing is there (no such file, no
// such folder); a file that cannot be looked at for any other reason counts
// as there.
bool MayBeThere(const wchar_t* path) {
  if (::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = ::GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Whether some process could hold a module of the list ("|"-separated full
// paths). No process can hold a file that does not exist: false when every
// entry is a full path under which nothing is found, in this process's view
// of the file system and in the native one (a 64-bit OS proxy names the
// modules of every process by their native paths), and no file set aside by
// an earlier run waits for its deletion at the next restart. An entry that
// is no full path is taken to be there.
bool AnyModuleThere(const std::wstring& list) {
  std::vector<std::wstring> paths;
  for (std::wstring& entry : SplitBarList(list)) {
    if (entry.empty()) continue;
    if (!IsFullPath(entry)) return true;
    paths.push_back(std::move(entry));
  }
  for (const std::wstring& path : paths)
    if (MayBeThere(path.c_str())) return true;
  // A module that a removal set aside for the next restart may still be
  // loaded by the program that kept it, under its old name: until the
  // restart, the OS proxy is asked.
  for (const std::wstring& pending : PendingRestartDeletions())
    for (const std::wstring& path : paths)
      if (IsSetAsideCopyOf(pending, path)) return true;
  ScopedWow64FsRedirectionOff nativePaths;
  if (nativePaths.active()) {
    for (const std::wstring& path : paths)
      if (MayBeThere(path.c_str())) return true;
  }
  return false;
}

}  // namespace

Status OccupancyItem::Do(Context& context) {
  CCodePageString modules, proxyPath, exclude;
  const bool read = context.config.GetCheckModules(modules, proxyPath, exclude);
  COsProxy* proxy = COsProxy::GetInstance();
  // The OS proxy's answer is known when none of the modules exists (a fresh
  // installation): it is not started, registered and asked for it.
  const bool ask = read && AnyModuleThere(modules.GetWide());
  if (read && !ask) {
    WriteLog(kLogInfo, kSource, __LINE__, "%s",
             "CPackageExecutor::CheckOccupiedModules()->None of the modules exists: no process can hold one, the OS "
             "proxy is not asked.");
  }
  bool refused = false;
  if (ask && proxy->Init(proxyPath.GetWide(), 1) == 0) {
    const std::vector<wchar_t> multi = MakeModuleMultiString(modules.GetWide());
    DWORD ids[kMaxProcesses] = {};
    DWORD count = kMaxProcesses;
    if (proxy->EnumProcessOcupyingModules(multi.data(), ids, &count) == 0 && count != 0) {
      CHoldingProcesses processes(ids, count, exclude.GetWide(), modules.GetWide());
      if (processes.AreAllProcessesExcluded()) {
        // Nobody to show: they are ended without a question.
        processes.KillListedProcesses();
      } else {
        // The host shows the programs; when the user agrees, the list is
        // taken anew and ended before the host closes its question.
        std::vector<HoldingProcess> shown;
        for (const CHoldingProcesses::ShownProcess& p : processes.ShownProcesses()) shown.push_back({p.pid, p.name});
        bool closed = false;
        const auto closeThem = [&processes, &closed] {
          if (closed) return;
          closed = true;
          processes.RefreshProcessList();
          processes.KillListedProcesses();
        };
        if (context.host && context.host->MayClosePrograms(shown, closeThem)) closeThem();
      }
      // Refused (nobody to ask counts as refused), or processes that kept
      // their modules.
      refused = !processes.closeSucceeded;
    }
  }
  proxy->Uninit();
  if (refused && stopsRun_)
    return Status::Cancelled("the programs holding product modules were not closed");
  return Status::Ok();
}

}  // namespace corvane::engine
