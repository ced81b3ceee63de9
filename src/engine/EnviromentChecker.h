// Finds an older generation of the product (its own product code in the
// system's uninstall list) and removes it before an installation.
#pragma once

#include <string>

class CEnviromentChecker {
 public:
  CEnviromentChecker() = default;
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

  // The command line for an uninstall entry's "UninstallString": used as it
  // stands when it starts with a quotation mark (the usual form,
  // "C:\...\uninst.exe" /x), else enclosed in quotation marks. Empty when the
  // result would not fit 520 characters.
  static std::wstring UninstallCommandLine(const wchar_t* uninstallString);

 private:
  int IsInstalledAtOrBelow(const wchar_t* limitKey);
};
