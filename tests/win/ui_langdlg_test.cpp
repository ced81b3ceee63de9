// The language dialog and the splash window on the demo package (linked into
// this program as its package resource). The dialog runs modally on a
// thread of its own; the test thread works it as a person would, through
// its windows: it reads the texts and the list, chooses entries, types,
// clicks and presses OK or Cancel.
//
// Environment: CORVANE_TEST_SYSTEM_LANGID, the system default language the
// prefix's locale gives (decimal), which decides the list's initial entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "capturing_logger.h"
#include "config/UIConfig.h"
#include "package/PackageParser.h"
#include "package_test_environment.h"
#include "support/SignedContainer.h"
#include "ui/SelectLangDlg.h"
#include "ui/SplashWnd.h"
#include "ui/resource.h"

#ifndef CORVANE_UI_DATA_DIR
#error CORVANE_UI_DATA_DIR names the signed test tables
#endif
#ifndef CORVANE_UI_ARTIFACT_DIR
#error CORVANE_UI_ARTIFACT_DIR names the folder for the screenshots
#endif

namespace {

corvane::CapturingLogger g_log;

std::wstring ExtractDir() {
  wchar_t dir[MAX_PATH] = {};
  CPackageParser::GetInstance()->GetExtractDir(dir, MAX_PATH);
  return dir;
}

std::wstring DataPath(const std::wstring& leaf) {
  std::wstring path;
  for (const char* p = CORVANE_UI_DATA_DIR; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return path + L"\\" + leaf;
}

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new corvane::wintest::PackageTestEnvironment(&g_log));

std::wstring Text(HWND hwnd) {
  wchar_t buffer[512] = {};
  ::SendMessageW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

std::wstring TableText(const wchar_t* key) {
  wchar_t buffer[512] = {};
  uint32_t capacity = 512;
  if (!corvane::CUIConfig::GetInstance()->GetString(key, buffer, &capacity)) return L"<missing " + std::wstring(key) + L">";
  return buffer;
}

// The four texts the dialog shows, in its order: caption, label, OK, Cancel.
struct Labels {
  std::wstring caption, label, ok, cancel;
  bool operator==(const Labels& o) const {
    return caption == o.caption && label == o.label && ok == o.ok && cancel == o.cancel;
  }
};

void PrintTo(const Labels& l, std::ostream* os) {
  auto utf8 = [](const std::wstring& w) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    return s;
  };
  *os << "{" << utf8(l.caption) << " | " << utf8(l.label) << " | " << utf8(l.ok) << " | " << utf8(l.cancel) << "}";
}

Labels TableLabels() {
  return {TableText(L"IDS_UI_TITLE_SELECT_LANG"), TableText(L"IDS_SELECT_LANG"), TableText(L"IDS_OK"),
          TableText(L"IDS_CANCEL")};
}

template <typename Predicate>
bool WaitFor(Predicate done, DWORD milliseconds = 20000) {
  auto start = std::chrono::steady_clock::now();
  while (!done()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(milliseconds)) return false;
    ::Sleep(20);
  }
  return true;
}

struct FoundWindow {
  const wchar_t* className;
  HWND hwnd;
};

BOOL CALLBACK FindByClass(HWND hwnd, LPARAM lParam) {
  auto* found = reinterpret_cast<FoundWindow*>(lParam);
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  if (std::wstring(name) == found->className && ::IsWindowVisible(hwnd)) {
    found->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND ThreadWindow(DWORD threadId, const wchar_t* className) {
  FoundWindow found = {className, nullptr};
  ::EnumThreadWindows(threadId, &FindByClass, reinterpret_cast<LPARAM>(&found));
  return found.hwnd;
}

// The language dialog running modally on a thread of its own.
class DialogRun {
 public:
  DialogRun() {
    thread_ = std::thread([this] {
      threadId_ = ::GetCurrentThreadId();
      CSelectLangDlg dialog;
      result_ = dialog.DoModal();
      done_ = true;
    });
    EXPECT_TRUE(WaitFor([this] { return threadId_ != 0 && (Dialog() || done_); })) << "no language dialog";
    dialog_ = Dialog();
  }
  ~DialogRun() {
    if (!done_ && dialog_) ::PostMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (thread_.joinable()) thread_.join();
  }

  HWND Dialog() const { return ThreadWindow(threadId_, L"#32770"); }
  HWND Splash() const { return ThreadWindow(threadId_, L"CorvaneSplashWnd"); }
  HWND hwnd() const { return dialog_; }
  HWND Combo() const { return ::GetDlgItem(dialog_, IDC_COMBO_LANG); }

  Labels Shown() const {
    return {Text(dialog_), Text(::GetDlgItem(dialog_, IDC_STATIC_SELECT_LANG)), Text(::GetDlgItem(dialog_, IDOK)),
            Text(::GetDlgItem(dialog_, IDCANCEL))};
  }
  int Selected() const { return static_cast<int>(::SendMessageW(Combo(), CB_GETCURSEL, 0, 0)); }
  std::wstring Item(int index) const {
    wchar_t buffer[128] = {};
    ::SendMessageW(Combo(), CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(buffer));
    return buffer;
  }
  // Chooses entry `index` as a click into the list does: the list changes,
  // then tells the dialog.
  void Choose(int index) {
    ::SendMessageW(Combo(), CB_SETCURSEL, index, 0);
    ::SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDC_COMBO_LANG, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Combo()));
  }
  // A key press as the keyboard delivers it: through the dialog's message loop.
  void Press(HWND target, UINT key) {
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 0xC0000001);
  }
  void Click(int button) { ::PostMessageW(::GetDlgItem(dialog_, button), BM_CLICK, 0, 0); }
  // Waits for the dialog to end; its result, or -2 when it did not end.
  INT_PTR Result() {
    if (!WaitFor([this] { return done_.load(); })) return -2;
    thread_.join();
    return result_;
  }
  // A message round trip through the dialog's thread: everything posted
  // before it has been handled when this returns.
  void Sync() const {
    ::PostMessageW(dialog_, WM_NULL, 0, 0);
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
    ::Sleep(100);
  }

 private:
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
  std::atomic<bool> done_{false};
  INT_PTR result_ = 0;
  HWND dialog_ = nullptr;
};

// --- Screenshots ----------------------------------------------------------------

// A PNG of `width` x `height` RGB pixels (rows top to bottom), with the image
// data in stored (uncompressed) deflate blocks: small code, any viewer reads it.
std::string EncodePng(const std::vector<unsigned char>& rgb, int width, int height) {
  auto crc32 = [](const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
  };
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  auto chunk = [&](const char* type, const std::string& data) {
    std::string body = std::string(type, 4) + data;
    return be32(static_cast<uint32_t>(data.size())) + body + be32(crc32(body));
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    raw.append(reinterpret_cast<const char*>(&rgb[static_cast<size_t>(y) * width * 3]), static_cast<size_t>(width) * 3);
  }
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    size_t n = std::min<size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    if (last) break;
  }
  z += be32((b << 16) | a);
  std::string header = be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height)) +
                       std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

// Saves what the screen shows of `hwnd` as `leaf` in the artifacts folder;
// true when written.
bool SaveScreenshot(HWND hwnd, const std::wstring& leaf) {
  RECT rect = {};
  if (!::GetWindowRect(hwnd, &rect)) return false;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = ::GetDC(nullptr);
  HDC canvas = ::CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows top to bottom
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool copied = false;
  if (canvas && bitmap) {
    HGDIOBJ previous = ::SelectObject(canvas, bitmap);
    copied = ::BitBlt(canvas, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    ::GdiFlush();
    ::SelectObject(canvas, previous);
  }
  std::vector<unsigned char> rgb;
  if (copied) {
    const unsigned char* p = static_cast<const unsigned char*>(bits);
    rgb.reserve(static_cast<size_t>(width) * height * 3);
    for (int i = 0; i < width * height; ++i) {
      rgb.push_back(p[i * 4 + 2]);
      rgb.push_back(p[i * 4 + 1]);
      rgb.push_back(p[i * 4 + 0]);
    }
  }
  if (bitmap) ::DeleteObject(bitmap);
  if (canvas) ::DeleteDC(canvas);
  ::ReleaseDC(nullptr, screen);
  if (!copied) return false;
  std::wstring dir;
  for (const char* c = CORVANE_UI_ARTIFACT_DIR; *c; ++c) dir += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
  ::SHCreateDirectoryExW(nullptr, dir.c_str(), nullptr);
  const std::string png = EncodePng(rgb, width, height);
  HANDLE file = ::CreateFileW((dir + L"\\" + leaf).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = ::WriteFile(file, png.data(), static_cast<DWORD>(png.size()), &written, nullptr) && written == png.size();
  ::CloseHandle(file);
  return ok;
}

int IndexOf(LANGID id) {
  for (int i = 0; i < CSelectLangDlg::kLanguageCount; ++i)
    if (CSelectLangDlg::kLanguages[i].id == id) return i;
  return -1;
}

// Every test starts from the English tables and no splash permission, as
// start-up on an English system leaves them.
class LanguageDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    CSplashWnd::splashEnabled = 0;
    CPackageParser::GetInstance()->GetInstallCfgFile(1033, 1);
    g_log.Take();
  }
};

TEST(LanguageList, InitialEntryIsTheSystemLanguageComparedWhole) {
  struct Case {
    LANGID system;
    int index;
  } cases[] = {{2052, 0}, {1033, 1}, {1028, 2}, {1049, 3}, {1036, 4},  {1041, 5},  {1042, 6},  {1025, 7},
               {1057, 8}, {1045, 9}, {1054, 10}, {1031, 11}, {1087, 12}, {1043, 13},
               // Not in the list: English.
               {0x0C04, 1}, {0x1004, 1}, {0x0807, 1}, {0x0809, 1}, {0x0004, 1}, {0, 1}, {0xFFFF, 1}};
  for (const Case& c : cases) EXPECT_EQ(CSelectLangDlg::InitialIndex(c.system), c.index) << std::hex << c.system;
}

TEST_F(LanguageDialog, ListsTheFourteenLanguagesInOrderWithTheirIdsAndOpensOnTheSystemLanguage) {
  const char* expected = std::getenv("CORVANE_TEST_SYSTEM_LANGID");
  ASSERT_NE(expected, nullptr);
  const LANGID system = static_cast<LANGID>(std::atoi(expected));
  // The prefix's locale really gives that language.
  ASSERT_EQ(::GetSystemDefaultLangID(), system);

  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  const std::vector<std::pair<std::wstring, DWORD>> list = {
      {L"\u7b80\u4f53\u4e2d\u6587", 2052},
      {L"English", 1033},
      {L"\u7e41\u9ad4\u4e2d\u6587", 1028},
      {L"\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u044f\u0437\u044b\u043a", 1049},
      {L"Fran\u00e7ais", 1036},
      {L"\u65e5\u672c\u8a9e", 1041},
      {L"\ud55c\uad6d\uc5b4", 1042},
      {L"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", 1025},
      {L"Bahasa Indonesia", 1057},
      {L"Polish", 1045},
      {L"Thai", 1054},
      {L"Deutsch", 1031},
      {L"\u049a\u0430\u0437\u0430\u049b \u0442\u0456\u043b\u0456", 1087},
      {L"Nederlands", 1043}};
  ASSERT_EQ(::SendMessageW(run.Combo(), CB_GETCOUNT, 0, 0), 14);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(run.Item(i), list[i].first) << i;
    EXPECT_EQ(static_cast<DWORD>(::SendMessageW(run.Combo(), CB_GETITEMDATA, i, 0)), list[i].second) << i;
  }
  int index = IndexOf(system);
  EXPECT_EQ(run.Selected(), index < 0 ? 1 : index);
  // The initial entry switches nothing: the texts stay those start-up loaded.
  EXPECT_EQ(run.Shown(), TableLabels());
  EXPECT_EQ(run.Shown().caption, L"Select language");
  EXPECT_FALSE(g_log.Saw("Set language"));
  run.Click(IDCANCEL);
  EXPECT_EQ(run.Result(), IDCANCEL);
}

TEST_F(LanguageDialog, EverySelectionSwitchesTheTablesAndRelabelsAllFourTexts) {
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  const Labels english = {L"Select language", L"Language:", L"OK", L"Cancel"};
  EXPECT_EQ(run.Shown(), english);

  struct Step {
    int index;
    Labels labels;
  } steps[] = {
      {11, {L"Sprache ausw\u00e4hlen", L"Sprache:", L"OK", L"Abbrechen"}},
      {0, {L"\u9009\u62e9\u8bed\u8a00", L"\u8bed\u8a00\uff1a", L"\u786e\u5b9a", L"\u53d6\u6d88"}},
      {7, {L"\u0627\u062e\u062a\u064a\u0627\u0631 \u0627\u0644\u0644\u063a\u0629", L"\u0627\u0644\u0644\u063a\u0629:",
           L"\u0645\u0648\u0627\u0641\u0642", L"\u0625\u0644\u063a\u0627\u0621"}},
      {1, english},
      {3, {L"\u0412\u044b\u0431\u043e\u0440 \u044f\u0437\u044b\u043a\u0430", L"\u042f\u0437\u044b\u043a:",
           L"\u041e\u041a", L"\u041e\u0442\u043c\u0435\u043d\u0430"}},
  };
  for (const Step& step : steps) {
    run.Choose(step.index);
    EXPECT_EQ(run.Shown(), step.labels) << "entry " << step.index;
    const LANGID id = CSelectLangDlg::kLanguages[step.index].id;
    EXPECT_TRUE(g_log.Saw("Set language, id = " + std::to_string(id))) << id;
    DWORD active = 0;
    EXPECT_TRUE(CPackageParser::GetInstance()->GetLanguageId(&active));
    EXPECT_EQ(active, id);
  }
  // Every entry has its four texts in the demo tables.
  for (int i = 0; i < CSelectLangDlg::kLanguageCount; ++i) {
    run.Choose(i);
    Labels shown = run.Shown();
    EXPECT_EQ(shown, TableLabels()) << "entry " << i;
    EXPECT_NE(shown.caption, L"Dialog") << "entry " << i;
    EXPECT_NE(shown.label, L"Select language:") << "entry " << i;
  }
  run.Click(IDCANCEL);
  EXPECT_EQ(run.Result(), IDCANCEL);
}

TEST_F(LanguageDialog, OkKeepsTheLastChosenTables) {
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  run.Choose(4);   // Français
  run.Choose(11);  // Deutsch
  run.Click(IDOK);
  EXPECT_EQ(run.Result(), IDOK);
  EXPECT_EQ(TableText(L"IDS_CANCEL"), L"Abbrechen");
  DWORD active = 0;
  CPackageParser::GetInstance()->GetLanguageId(&active);
  EXPECT_EQ(active, 1031u);
}

TEST_F(LanguageDialog, CancelEndsWithCancelButAChangeMadeStaysMade) {
  {
    DialogRun run;
    ASSERT_NE(run.hwnd(), nullptr);
    run.Click(IDCANCEL);
    EXPECT_EQ(run.Result(), IDCANCEL);
    EXPECT_EQ(TableText(L"IDS_CANCEL"), L"Cancel");
  }
  {
    // Escape, without a splash to take the key first (the permission, once
    // given, lasts for the process).
    CSplashWnd::splashEnabled = 0;
    ASSERT_TRUE(corvane::CUIConfig::GetInstance()->Load(DataPath(L"splash0\\InstallConfig_EN.ini").c_str()));
    DialogRun run;
    ASSERT_NE(run.hwnd(), nullptr);
    ASSERT_EQ(run.Splash(), nullptr);
    run.Choose(13);  // Nederlands
    run.Press(run.hwnd(), VK_ESCAPE);
    EXPECT_EQ(run.Result(), IDCANCEL);
    EXPECT_EQ(TableText(L"IDS_CANCEL"), L"Annuleren");
  }
}

// --- The splash ---------------------------------------------------------------

SIZE BitmapSize(const std::wstring& path) {
  SIZE size = {};
  HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  BITMAP info = {};
  if (bitmap && ::GetObjectW(bitmap, sizeof info, &info)) size = {info.bmWidth, info.bmHeight};
  if (bitmap) ::DeleteObject(bitmap);
  return size;
}

TEST_F(LanguageDialog, SplashFollowsTheSplashSetting) {
  struct Case {
    const wchar_t* table;  // null: the demo's English table (Splash 1)
    bool shown;
  } cases[] = {{nullptr, true}, {L"splash0\\InstallConfig_EN.ini", false}, {L"nosplash\\InstallConfig_EN.ini", true}};
  const SIZE bitmap = BitmapSize(ExtractDir() + L"Splash.bmp");
  ASSERT_GT(bitmap.cx, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table ? c.table : L"demo table");
    CSplashWnd::splashEnabled = 0;
    if (c.table) {
      ASSERT_TRUE(corvane::CUIConfig::GetInstance()->Load(DataPath(c.table).c_str()));
    }
    DialogRun run;
    ASSERT_NE(run.hwnd(), nullptr);
    HWND splash = run.Splash();
    EXPECT_EQ(splash != nullptr, c.shown);
    if (splash) {
      // The bitmap's size at 96 DPI (the demo's 800 x 480 pixels are made
      // for 192 DPI: 400 x 240 at this test's 100 %), owned by the dialog
      // and centred over it.
      RECT s = {}, d = {};
      ::GetWindowRect(splash, &s);
      ::GetWindowRect(run.hwnd(), &d);
      EXPECT_EQ(bitmap.cx, 800);
      EXPECT_EQ(s.right - s.left, bitmap.cx / 2);
      EXPECT_EQ(s.bottom - s.top, bitmap.cy / 2);
      EXPECT_EQ(::GetWindow(splash, GW_OWNER), run.hwnd());
      EXPECT_EQ(::GetWindowLongW(splash, GWL_STYLE) & (WS_POPUP | WS_CAPTION), WS_POPUP);
      EXPECT_LE(std::abs((s.left + s.right) - (d.left + d.right)), 2);
      EXPECT_LE(std::abs((s.top + s.bottom) - (d.top + d.bottom)), 2);
    }
    run.Click(IDCANCEL);
    EXPECT_EQ(run.Result(), IDCANCEL);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);  // gone with its owner
  }
}

TEST_F(LanguageDialog, AKeyPressClosesTheSplashAndIsSwallowed) {
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  ASSERT_NE(run.Splash(), nullptr);
  const int before = run.Selected();
  ASSERT_GE(before, 0);
  ASSERT_LT(before, CSelectLangDlg::kLanguageCount - 1);
  // Down in the list would choose the next entry; with the splash shown it
  // only closes the splash.
  run.Press(run.Combo(), VK_DOWN);
  run.Sync();
  EXPECT_EQ(run.Splash(), nullptr);
  EXPECT_EQ(run.Selected(), before);
  EXPECT_FALSE(g_log.Saw("Set language"));
  // Without the splash the same key reaches the list and switches language.
  run.Press(run.Combo(), VK_DOWN);
  run.Sync();
  EXPECT_EQ(run.Selected(), before + 1);
  DWORD active = 0;
  CPackageParser::GetInstance()->GetLanguageId(&active);
  EXPECT_EQ(active, CSelectLangDlg::kLanguages[before + 1].id);
  EXPECT_EQ(run.Shown(), TableLabels());
  run.Click(IDCANCEL);
  EXPECT_EQ(run.Result(), IDCANCEL);
}

TEST_F(LanguageDialog, AMouseClickClosesTheSplashWithoutPressingAButton) {
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  ASSERT_NE(run.Splash(), nullptr);
  // A click on Cancel while the splash is up only closes the splash.
  HWND cancel = ::GetDlgItem(run.hwnd(), IDCANCEL);
  ::PostMessageW(cancel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  ::PostMessageW(cancel, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  run.Sync();
  EXPECT_EQ(run.Splash(), nullptr);
  EXPECT_NE(run.Dialog(), nullptr);
  run.Click(IDOK);
  EXPECT_EQ(run.Result(), IDOK);
}

TEST_F(LanguageDialog, TheSplashEndsByItselfAfterThreeSeconds) {
  auto start = std::chrono::steady_clock::now();
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  HWND splash = run.Splash();
  ASSERT_NE(splash, nullptr);
  auto shown = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitFor([&] { return !::IsWindow(splash); }, 15000));
  auto gone = std::chrono::steady_clock::now();
  using std::chrono::milliseconds;
  // At least three seconds after the dialog was asked for (the splash
  // appears during its opening), and not much later than that after it was
  // seen (a slow machine may take long to show it).
  EXPECT_GE(std::chrono::duration_cast<milliseconds>(gone - start).count(), 2900);
  EXPECT_LE(std::chrono::duration_cast<milliseconds>(gone - shown).count(), 8000);
  EXPECT_NE(run.Dialog(), nullptr);
  run.Click(IDOK);
  EXPECT_EQ(run.Result(), IDOK);
}

TEST_F(LanguageDialog, ASplashThatCannotBeShownLeavesTheDialogAlone) {
  // An unreadable bitmap: no splash, and nothing left behind.
  CSplashWnd::splashEnabled = 1;
  EXPECT_EQ(CSplashWnd::ShowSplash(3000, (ExtractDir() + L"NoSuchSplash.bmp").c_str(), nullptr), 0);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  EXPECT_EQ(CSplashWnd::ShowSplash(3000, (ExtractDir() + L"InstallConfig.xml").c_str(), nullptr), 0);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  // Not enabled: nothing, even with a good bitmap.
  CSplashWnd::splashEnabled = 0;
  EXPECT_EQ(CSplashWnd::ShowSplash(3000, (ExtractDir() + L"Splash.bmp").c_str(), nullptr), 0);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  // Nothing to filter without a splash.
  MSG key = {};
  key.message = WM_KEYDOWN;
  key.wParam = VK_RETURN;
  EXPECT_EQ(CSplashWnd::FilterSplashMessage(&key), 0);
  CSplashWnd::HideSplash();

  // A dialog whose splash bitmap is missing works as ever.
  ASSERT_TRUE(::MoveFileW((ExtractDir() + L"Splash.bmp").c_str(), (ExtractDir() + L"Splash.moved").c_str()));
  {
    DialogRun run;
    ASSERT_NE(run.hwnd(), nullptr);
    EXPECT_EQ(run.Splash(), nullptr);
    run.Choose(11);
    EXPECT_EQ(run.Shown().cancel, L"Abbrechen");
    run.Click(IDOK);
    EXPECT_EQ(run.Result(), IDOK);
  }
  ASSERT_TRUE(::MoveFileW((ExtractDir() + L"Splash.moved").c_str(), (ExtractDir() + L"Splash.bmp").c_str()));
}

TEST_F(LanguageDialog, OneSplashAtATime) {
  CSplashWnd::splashEnabled = 1;
  const std::wstring bitmap = ExtractDir() + L"Splash.bmp";
  ASSERT_EQ(CSplashWnd::ShowSplash(60000, bitmap.c_str(), nullptr), 1);
  CSplashWnd* first = CSplashWnd::Current();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(CSplashWnd::ShowSplash(60000, bitmap.c_str(), nullptr), 0);
  EXPECT_EQ(CSplashWnd::Current(), first);
  HWND hwnd = first->GetSafeHwnd();
  // Anything but a press passes through.
  MSG move = {};
  move.hwnd = hwnd;
  move.message = WM_MOUSEMOVE;
  EXPECT_EQ(CSplashWnd::FilterSplashMessage(&move), 0);
  EXPECT_EQ(CSplashWnd::Current(), first);
  MSG press = {};
  press.hwnd = hwnd;
  press.message = WM_NCRBUTTONDOWN;
  press.wParam = HTCAPTION;
  EXPECT_EQ(CSplashWnd::FilterSplashMessage(&press), 1);
  EXPECT_EQ(CSplashWnd::Current(), nullptr);
  EXPECT_FALSE(::IsWindow(hwnd));
}

// Pictures of the dialog in three scripts (CJK, Latin, Arabic) for a person
// to look at, once the splash has gone.
TEST_F(LanguageDialog, ScreenshotsInThreeScripts) {
  DialogRun run;
  ASSERT_NE(run.hwnd(), nullptr);
  EXPECT_TRUE(WaitFor([&] { return run.Splash() == nullptr; }));
  struct Shot {
    int index;
    const wchar_t* file;
  } shots[] = {{0, L"langdlg_zh_CN.png"}, {11, L"langdlg_de.png"}, {7, L"langdlg_ar.png"}};
  for (const Shot& shot : shots) {
    run.Choose(shot.index);
    EXPECT_EQ(run.Shown(), TableLabels());
    run.Sync();
    EXPECT_TRUE(SaveScreenshot(run.hwnd(), shot.file)) << shot.index;
  }
  run.Click(IDOK);
  EXPECT_EQ(run.Result(), IDOK);
}

}  // namespace
