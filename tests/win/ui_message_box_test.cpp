// The localised message box as the user sees it: another thread finds the
// box by its caption, reads its buttons and presses one. The demo's Chinese
// string table is active, so relabelled buttons read "确定" and "取消".
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "config/UIConfig.h"
#include "support/SignedContainer.h"
#include "ui/LocalizedMessageBox.h"

namespace {

const std::wstring kOk = L"\u786e\u5b9a";      // IDS_OK of the Chinese table
const std::wstring kCancel = L"\u53d6\u6d88";  // IDS_CANCEL

std::wstring TablePath() {
  std::wstring dir;
  for (const char* p = CORVANE_DEMO_PACKAGE_DIR; *p; ++p) dir += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return dir + L"\\InstallConfig_CN.ini";
}

class MessageBoxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(corvane::CryptoStartup(), 0u);
    ASSERT_TRUE(corvane::CUIConfig::GetInstance()->Load(TablePath().c_str()));
  }
  void TearDown() override { corvane::CryptoCleanup(); }
};
::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new MessageBoxEnvironment);

// What the other thread saw of the box.
struct Seen {
  bool found = false;
  std::wstring yes, no, ok, cancel;  // "<none>" for a button the box lacks
};

std::wstring ButtonText(HWND box, int id) {
  HWND button = GetDlgItem(box, id);
  if (!button) return L"<none>";
  wchar_t text[128] = {};
  GetWindowTextW(button, text, 128);
  return text;
}

// Waits for the box captioned `caption`, reads its buttons and presses `press`.
std::thread Presser(const std::wstring& caption, int press, Seen* seen) {
  return std::thread([=] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    HWND box = nullptr;
    while (!(box = FindWindowW(L"#32770", caption.c_str())) && std::chrono::steady_clock::now() < end) Sleep(50);
    if (!box) return;
    // The texts are set while the box is being activated; it is on screen
    // once it is visible.
    while (!IsWindowVisible(box) && std::chrono::steady_clock::now() < end) Sleep(20);
    Sleep(200);
    seen->found = true;
    seen->yes = ButtonText(box, IDYES);
    seen->no = ButtonText(box, IDNO);
    seen->ok = ButtonText(box, IDOK);
    seen->cancel = ButtonText(box, IDCANCEL);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(press, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, press)));
  });
}

TEST(LocalizedMessageBox, AYesNoQuestionShowsTheTablesTextsAndReturnsTheButtonPressed) {
  struct Case {
    int press;
    int expected;
  } const cases[] = {{IDYES, IDYES}, {IDNO, IDNO}};
  for (const Case& c : cases) {
    Seen seen;
    const std::wstring caption = L"Corvane question " + std::to_wstring(c.press);
    std::thread presser = Presser(caption, c.press, &seen);
    const int pressed = corvane::ShowLocalizedMessageBox(nullptr, L"Remove the older version?", caption.c_str(),
                                                         MB_YESNO | MB_ICONINFORMATION);
    presser.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(pressed, c.expected);
    EXPECT_EQ(seen.yes, kOk);
    EXPECT_EQ(seen.no, kCancel);
    EXPECT_EQ(seen.ok, L"<none>");
  }
}

TEST(LocalizedMessageBox, OkCancelButtonsTooAndTheHookEndsWithTheBox) {
  Seen seen;
  std::thread presser = Presser(L"Corvane ok cancel", IDCANCEL, &seen);
  EXPECT_EQ(corvane::ShowLocalizedMessageBox(nullptr, L"Continue?", L"Corvane ok cancel", MB_OKCANCEL), IDCANCEL);
  presser.join();
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.ok, kOk);
  EXPECT_EQ(seen.cancel, kCancel);

  // A plain message box afterwards keeps the system's labels.
  Seen plain;
  presser = Presser(L"Corvane plain box", IDOK, &plain);
  EXPECT_EQ(MessageBoxW(nullptr, L"Plain", L"Corvane plain box", MB_OKCANCEL), IDOK);
  presser.join();
  ASSERT_TRUE(plain.found);
  EXPECT_NE(plain.ok, kOk);
  EXPECT_NE(plain.cancel, kCancel);
}

}  // namespace
