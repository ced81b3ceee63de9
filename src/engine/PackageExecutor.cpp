// The engine object: its state and the program-files directory it works in.
#include "engine/PackageExecutor.h"

#include "base/Log.h"
#include "base/Product.h"
#include "util/OsUtil.h"

namespace {
constexpr const char* kSource = ".\\PackageExecutor";
}  // namespace

CPackageExecutor::CPackageExecutor(CProgressObserver* progressObserver)
    : observer(progressObserver), needReboot(0), cancelled(0) {
  // Always the 32-bit program-files directory of the system drive, whatever
  // the shell reports: the drive root of the Windows directory plus the
  // folder name for this process's word size.
  wchar_t windows[MAX_PATH] = {};
  const UINT length = ::GetWindowsDirectoryW(windows, MAX_PATH);
  if (length < 3 || length >= MAX_PATH) {
    // Without a drive every product path would be relative to the current
    // directory; leave the directory empty so that nothing is built on it.
    WriteLog(corvane::kLogError, kSource, __LINE__,
             "CPackageExecutor::CPackageExecutor()->Failed to get the Windows directory, last error: %d.",
             static_cast<int>(::GetLastError()));
    return;
  }
  programFilesDir.assign(windows, 3);
  programFilesDir += corvane::IsWow64() ? corvane::kProgramFilesX86Folder : corvane::kProgramFilesFolder;
  programFilesDir += L'\\';
}

CPackageExecutor::~CPackageExecutor() = default;
