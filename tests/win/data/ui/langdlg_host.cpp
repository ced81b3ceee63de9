// The language dialog as start-up shows it, in a program of its own for tests
// that work it from another process: unpacks the package linked in as its
// resource, loads the texts of the system language, runs the dialog and
// reports on standard output, in UTF-8:
//   result=1|2
//   language=LANGID        (the active tables' language)
//   cancel=TEXT            (IDS_CANCEL of the active table)
// The exit code is the active tables' LANGID times 10 plus the dialog's
// result (1 OK, 2 Cancel): 10311 after OK in German. 3 when the package
// cannot be unpacked.
#include <windows.h>

#include <cstdint>
#include <string>

#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "support/SignedContainer.h"
#include "ui/SelectLangDlg.h"

namespace {

void Print(const std::wstring& line) {
  std::wstring text = line + L"\n";
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(n > 0 ? n : 0, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], n, nullptr, nullptr);
  DWORD written = 0;
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out && out != INVALID_HANDLE_VALUE) ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain() {
  corvane::CryptoStartup();
  CPackageParser* parser = CPackageParser::GetInstance();
  if (!parser->Initialize()) {
    parser->Finalize();
    return 3;
  }
  parser->GetInstallCfgFile(::GetSystemDefaultLangID(), 1);

  INT_PTR result = 0;
  {
    CSelectLangDlg dialog;
    result = dialog.DoModal();
  }

  DWORD language = 0;
  parser->GetLanguageId(&language);
  wchar_t cancel[512] = {};
  uint32_t capacity = 512;
  corvane::CUIConfig::GetInstance()->GetString(L"IDS_CANCEL", cancel, &capacity);
  Print(L"result=" + std::to_wstring(result));
  Print(L"language=" + std::to_wstring(language));
  Print(std::wstring(L"cancel=") + cancel);
  parser->Finalize();
  corvane::CryptoCleanup();
  return static_cast<int>(language * 10 + result);
}
