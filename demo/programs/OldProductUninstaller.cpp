// The packaged uninstaller of the older product generation
// (DRAVIK_QX_Uninstall.exe, extracted as Uninstall.exe into the installer's
// working directory). The installer runs it as
//     Uninstall.exe /UNINSTALL /SILENT
// when an older "Selmont Bank USB Key" of a version up to the configured
// limit is registered. It removes that product's uninstall entry, which is
// what the installer checks afterwards. Exit codes: 0 removed or not
// installed, 1 the entry could not be removed, 2 usage.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "OldProduct.h"

namespace {

bool HasArgument(const wchar_t* commandLine, const wchar_t* wanted) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(commandLine, &argc);
  if (!argv) return false;
  bool found = false;
  for (int i = 1; i < argc && !found; ++i) found = _wcsicmp(argv[i], wanted) == 0;
  LocalFree(argv);
  return found;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!HasArgument(GetCommandLineW(), L"/UNINSTALL")) return 2;
  // The older product registered itself as a 32-bit program: its entry lives
  // in the 32-bit view, whichever Windows this runs on.
  LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY);
  if (rc == ERROR_FILE_NOT_FOUND) return 0;
  if (rc != ERROR_SUCCESS) return 1;
  rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY);
  return (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) ? 0 : 1;
}
