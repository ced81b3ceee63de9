// Finds an older generation of the product (its own product code in the
// system's uninstall list) and removes it before an installation.
#pragma once

#include <string>

namespace corvane {
class CUIConfig;
}  // namespace corvane

class CEnviromentChecker {
 public:
  // The limits and the older product's code come from `tables`.
  explicit CEnviromentChecker(corvane::CUIConfig& tables) : tables_(tables) {}
  virtual ~CEnviromentChecker() = default;

  // 1 when the older product is installed at a version at or below
  // IDS_MIN_PRODUCT_WDC_VERSION (the package's own uninstaller removes it).
  int NeedsPackagedUninstall();
  // 1 when it is installed at a version at or below IDS_MAX_OLD_PRODUCT_VERSION
  // (its own uninstall command removes it, if the user agrees).
  int IsOldProductInstalled();
  // Runs the older product's own uninstall command and waits for it. 1 when
  // the product is not (or no longer) registered.
  int RemoveOldProduct();

  // The program and the command line of an uninstall entry's
  // "UninstallString": "C:\...\uninst.exe" /x (the program in quotation
  // marks, then its arguments) or a bare C:\...\uninst.exe (the whole value
  // is the program, quoted in the command line). False, with nothing set,
  // unless the program is an absolute path of an existing file and the
  // command line fits 520 characters: the installer runs it elevated, and
  // a bare name would be looked for in the current folder and the PATH.
  static bool ParseUninstallString(const wchar_t* uninstallString, std::wstring* program, std::wstring* commandLine);

 private:
  int IsInstalledAtOrBelow(const wchar_t* limitKey);
  corvane::CUIConfig& tables_;
};
