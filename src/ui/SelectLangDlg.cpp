#include "ui/SelectLangDlg.h"

#include <cstdint>
#include <string>

#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "ui/SplashWnd.h"
#include "ui/resource.h"

const CSelectLangDlg::Language CSelectLangDlg::kLanguages[CSelectLangDlg::kLanguageCount] = {
    {L"\u7b80\u4f53\u4e2d\u6587", 2052},                                      // 简体中文
    {L"English", 1033},                                                       //
    {L"\u7e41\u9ad4\u4e2d\u6587", 1028},                                      // 繁體中文
    {L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u044f\u0437\u044b\u043a", 1049},  // Русский язык
    {L"Fran\u00e7ais", 1036},                                                 // Français
    {L"\u65e5\u672c\u8a9e", 1041},                                            // 日本語
    {L"\ud55c\uad6d\uc5b4", 1042},                                            // 한국어
    {L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", 1025},                    // العربية
    {L"Bahasa Indonesia", 1057},                                              //
    {L"Polish", 1045},                                                        //
    {L"Thai", 1054},                                                          //
    {L"Deutsch", 1031},                                                       //
    {L"\u049a\u0430\u0437\u0430\u049b \u0442\u0456\u043b\u0456", 1087},       // Қазақ тілі
    {L"Nederlands", 1043},                                                    //
};

namespace {

constexpr int kEnglishIndex = 1;

// The texts are looked up into buffers of this many characters.
constexpr uint32_t kTextCapacity = 512;

}  // namespace

int CSelectLangDlg::InitialIndex(LANGID systemDefault) {
  // Whole identifiers: Chinese of Hong Kong (0x0C04) or German of
  // Switzerland (0x0807) are not in the list and get English.
  for (int i = 0; i < kLanguageCount; ++i)
    if (kLanguages[i].id == systemDefault) return i;
  return kEnglishIndex;
}

CSelectLangDlg::CSelectLangDlg(HWND parent) : Dialog(IDD_SELECT_LANG, parent) {}

CSelectLangDlg::~CSelectLangDlg() { RemoveMessageFilter(); }

BOOL CSelectLangDlg::OnInitDialog() {
  // The splash may be shown when the active table says so (absent: yes).
  int32_t splash = 1;
  corvane::CUIConfig::GetInstance()->GetHex(L"Splash", &splash, 1);
  if (splash == 1) CSplashWnd::splashEnabled = 1;

  // The dialog loop hands every message to this thread's message filters
  // before it processes it: the splash takes the first click or key press.
  if (!filter_) filter_ = ::SetWindowsHookExW(WH_MSGFILTER, &CSelectLangDlg::MessageFilter, nullptr,
                                              ::GetCurrentThreadId());

  corvane::ui::ComboBox combo(GetDlgItem(IDC_COMBO_LANG));
  combo.ResetContent();
  for (const Language& language : kLanguages) {
    int index = combo.AddString(language.name);
    if (index >= 0) combo.SetItemData(index, language.id);
  }
  // Only the list shows the system language: the texts stay in the
  // language start-up loaded until the user changes the selection.
  combo.SetCurSel(InitialIndex(::GetSystemDefaultLangID()));

  SetTexts();
  // Centred before the splash, which is centred over the dialog.
  CentreOnWorkArea();

  wchar_t extractDir[MAX_PATH] = {};
  CPackageParser::GetInstance()->GetExtractDir(extractDir, MAX_PATH);
  std::wstring bitmap = std::wstring(extractDir) + L"Splash.bmp";
  CSplashWnd::ShowSplash(kSplashMilliseconds, bitmap.c_str(), GetSafeHwnd());
  // The focus starts on OK: Enter takes the language shown, Escape cancels.
  SetDefaultButton(IDOK);
  return FALSE;
}

bool CSelectLangDlg::OnCommand(WORD id, WORD code, HWND /*control*/) {
  if (id != IDC_COMBO_LANG || code != CBN_SELCHANGE) return false;
  corvane::ui::ComboBox combo(GetDlgItem(IDC_COMBO_LANG));
  int index = combo.GetCurSel();
  if (index < 0) return true;
  DWORD langId = static_cast<DWORD>(combo.GetItemData(index));
  CPackageParser::GetInstance()->GetInstallCfgFile(langId, 1);
  SetTexts();
  return true;
}

bool CSelectLangDlg::OnMessage(UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/, INT_PTR* /*result*/) {
  if (message == WM_DESTROY) RemoveMessageFilter();
  return false;
}

void CSelectLangDlg::SetTexts() {
  corvane::CUIConfig* texts = corvane::CUIConfig::GetInstance();
  auto lookUp = [texts](const wchar_t* key, auto&& apply) {
    wchar_t buffer[kTextCapacity] = {};
    uint32_t capacity = kTextCapacity;
    // A text the table lacks leaves the control as it is rather than blank.
    if (texts->GetString(key, buffer, &capacity) && capacity) apply(buffer);
  };
  lookUp(L"IDS_UI_TITLE_SELECT_LANG", [this](const wchar_t* text) { SetWindowText(text); });
  lookUp(L"IDS_SELECT_LANG", [this](const wchar_t* text) { SetDlgItemText(IDC_STATIC_SELECT_LANG, text); });
  lookUp(L"IDS_OK", [this](const wchar_t* text) { SetDlgItemText(IDOK, text); });
  lookUp(L"IDS_CANCEL", [this](const wchar_t* text) { SetDlgItemText(IDCANCEL, text); });
  // Tab goes through OK and Cancel in the order the language reads them.
  ArrangeButtonsInReadingOrder(corvane::ui::IsRightToLeftText(GetDlgItemText(IDC_STATIC_SELECT_LANG).c_str()));
}

void CSelectLangDlg::RemoveMessageFilter() {
  if (filter_) ::UnhookWindowsHookEx(filter_);
  filter_ = nullptr;
}

LRESULT CALLBACK CSelectLangDlg::MessageFilter(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_DIALOGBOX && CSplashWnd::FilterSplashMessage(reinterpret_cast<const MSG*>(lParam))) return 1;
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
