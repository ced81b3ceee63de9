// The GUI driver's fixture: a dialog the driver reads and operates from
// another process. The exit code tells what happened:
//   the button that ended the dialog (IDOK 1, IDCANCEL 2)
//   + 10 * the last message-box answer (IDYES 6, IDNO 7, IDCANCEL 2; 0: none)
//   + 100 * the combo box's selected index
//   + 1000 * the number of message-box answers.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "fixture.h"

namespace {

int lastAnswer = 0;
int answers = 0;
int selectedIndex = 0;

void AddColumn(HWND list, int index, const wchar_t* name, int width) {
  LVCOLUMNW column = {};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  column.pszText = const_cast<wchar_t*>(name);
  column.cx = width;
  column.iSubItem = index;
  SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

void AddRow(HWND list, int row, const wchar_t* name, const wchar_t* version) {
  LVITEMW item = {};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<wchar_t*>(name);
  SendMessageW(list, LVM_INSERTITEMW, 0 + row, reinterpret_cast<LPARAM>(&item));
  item.iSubItem = 1;
  item.pszText = const_cast<wchar_t*>(version);
  SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

INT_PTR CALLBACK FixtureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HWND list = GetDlgItem(dialog, IDC_LIST);
      AddColumn(list, 0, L"名称", 150);
      AddColumn(list, 1, L"Version", 120);
      AddRow(list, 0, L"KeyTool.exe", L"2.5.0.35");
      AddRow(list, 1, L"密钥管理工具", L"1.0");
      AddRow(list, 2, L"أداة التثبيت", L"3.1");
      HWND combo = GetDlgItem(dialog, IDC_COMBO);
      for (const wchar_t* name : {L"English", L"中文(简体)", L"العربية"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
      SendMessageW(combo, CB_SETCURSEL, 0, 0);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_COMBO:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            HWND combo = GetDlgItem(dialog, IDC_COMBO);
            wchar_t item[64] = L"";
            LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            if (index >= 0 && SendMessageW(combo, CB_GETLBTEXTLEN, index, 0) < 64)
              SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(item));
            SetDlgItemTextW(dialog, IDC_CHOICE, (std::wstring(L"Language: ") + item).c_str());
          }
          return TRUE;
        case IDC_ASK:
          lastAnswer = MessageBoxW(dialog, L"继续安装吗？\nContinue the installation?", L"Corvane question",
                                   MB_YESNOCANCEL | MB_ICONQUESTION);
          ++answers;
          SetDlgItemTextW(dialog, IDC_ANSWER,
                          (L"Answers: " + std::to_wstring(answers) + L", last " + std::to_wstring(lastAnswer)).c_str());
          return TRUE;
        case IDC_DISABLED:
          // A person cannot press this button; a driver that does shows here.
          EndDialog(dialog, 99);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          selectedIndex = static_cast<int>(SendDlgItemMessageW(dialog, IDC_COMBO, CB_GETCURSEL, 0, 0));
          EndDialog(dialog, LOWORD(wParam));
          return TRUE;
      }
      break;
  }
  return FALSE;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  INT_PTR button = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_FIXTURE), nullptr, FixtureProc, 0);
  if (button <= 0) return 98;  // the dialog could not be shown (no display?)
  if (button == 99) return 99;
  return static_cast<int>(button) + 10 * lastAnswer + 100 * selectedIndex + 1000 * answers;
}
