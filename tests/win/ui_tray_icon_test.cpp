// The tray icon as the shell sees it: this program's import of
// Shell_NotifyIconW is redirected to a recorder that passes every call on to
// the real shell32, so the tests read the icon records the shell is given
// (add, balloon, hide, delete) and when. Covers the record sizes, the hide
// timer's delays, a second balloon replacing the first one's timer, and
// Remove and destruction cancelling a pending timer.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "notify_recorder.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capturing_logger.h"
#include "ui/TrayIcon.h"

namespace {

using corvane::CTrayIcon;
using Clock = std::chrono::steady_clock;

using corvane::wintest::ClearNotifyCalls;
using corvane::wintest::NotifyCall;
using corvane::wintest::NotifyCalls;

double SecondsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Balloon hides: modify calls with NIF_INFO and no text.
std::vector<NotifyCall> Hides(const std::vector<NotifyCall>& calls) {
  std::vector<NotifyCall> out;
  for (const NotifyCall& c : calls)
    if (c.message == NIM_MODIFY && c.flags == NIF_INFO && c.text.empty() && c.title.empty()) out.push_back(c);
  return out;
}

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(corvane::wintest::RecordNotifyCalls()) << "the program imports Shell_NotifyIconW from shell32";
    window_ = CreateWindowExW(0, L"STATIC", L"Corvane tray test", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window_, nullptr);
    icon_ = LoadIconW(nullptr, IDI_INFORMATION);
    ClearNotifyCalls();
  }
  void TearDown() override { DestroyWindow(window_); }

  // A balloon of `timeoutMs` on a new icon; returns when it was shown.
  Clock::time_point ShowOn(CTrayIcon& tray, UINT timeoutMs, const wchar_t* text = L"Installed") {
    EXPECT_TRUE(tray.Create(window_, 0, L"Corvane", icon_, 135));
    const Clock::time_point shown = Clock::now();
    tray.ShowBalloonTip(text, L"Selmont USB Key", timeoutMs, NIIF_INFO);
    return shown;
  }

  // Waits until `count` hides were recorded or `seconds` passed.
  std::vector<NotifyCall> WaitForHides(size_t count, double seconds) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (Hides(NotifyCalls()).size() < count && Clock::now() < end) Sleep(50);
    return Hides(NotifyCalls());
  }

  HWND window_ = nullptr;
  HICON icon_ = nullptr;
};

TEST(TrayIconRecord, SizeFollowsTheShellVersion) {
  struct Case {
    DWORD version;
    DWORD size;
  } const cases[] = {
      {MAKELONG(2, 6), 956}, {MAKELONG(1, 6), 956}, {MAKELONG(0, 10), 956}, {MAKELONG(0, 6), 952},
      {MAKELONG(50, 5), 936}, {MAKELONG(0, 5), 936}, {MAKELONG(71, 4), 152}, {0, 152},
  };
  for (const Case& c : cases) EXPECT_EQ(CTrayIcon::NotifyIconDataSize(c.version), c.size) << std::hex << c.version;
}

TEST_F(TrayIconTest, AddsShowsAndRemovesTheIconWithTheShellsRecordSize) {
  corvane::CapturingLogger log;
  corvane::ILogger* previous = corvane::ExchangeProcessLogger(&log);
  const DWORD version = CTrayIcon::GetShell32DllVersion();
  corvane::ExchangeProcessLogger(previous);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  std::string path;
  for (const wchar_t* p = system; *p; ++p) path += static_cast<char>(*p);
  char versionLine[32];
  snprintf(versionLine, sizeof versionLine, "dwVersion = %08x", static_cast<unsigned>(version));
  EXPECT_TRUE(log.Saw("pwszSlotApiPath = " + path + "\\Shell32.dll"));
  EXPECT_TRUE(log.Saw(versionLine));
  EXPECT_NE(version, 0u) << "the system's shell32 reports its version";

  {
    CTrayIcon tray;
    ShowOn(tray, 5000, L"The product was installed.");
    EXPECT_TRUE(tray.created());
    tray.Remove();
    EXPECT_FALSE(tray.created());
  }
  const std::vector<NotifyCall> calls = NotifyCalls();
  ASSERT_EQ(calls.size(), 3u);
  const DWORD size = CTrayIcon::NotifyIconDataSize(version);
  EXPECT_EQ(calls[0].message, static_cast<DWORD>(NIM_ADD));
  EXPECT_EQ(calls[0].size, size);
  EXPECT_EQ(calls[0].flags, static_cast<UINT>(NIF_TIP | NIF_ICON | NIF_MESSAGE));
  EXPECT_EQ(calls[0].id, 135u);
  EXPECT_EQ(calls[0].window, window_);
  EXPECT_EQ(calls[0].tip, L"Corvane");
  EXPECT_TRUE(calls[0].result) << "Wine's tray took the icon";
  EXPECT_EQ(calls[1].message, static_cast<DWORD>(NIM_MODIFY));
  EXPECT_EQ(calls[1].size, size);
  EXPECT_EQ(calls[1].flags, static_cast<UINT>(NIF_INFO));
  EXPECT_EQ(calls[1].text, L"The product was installed.");
  EXPECT_EQ(calls[1].title, L"Selmont USB Key");
  EXPECT_EQ(calls[1].timeout, 5000u);
  EXPECT_EQ(calls[1].infoFlags, static_cast<DWORD>(NIIF_INFO));
  EXPECT_TRUE(calls[1].result);
  EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_DELETE));
  EXPECT_EQ(calls[2].flags, 0u);
  EXPECT_TRUE(calls[2].result);
}

TEST_F(TrayIconTest, LongTextsAreCutToTheRecordsFields) {
  const std::wstring longText(400, L'x');
  CTrayIcon tray;
  ASSERT_TRUE(tray.Create(window_, 0, longText.c_str(), icon_, 7));
  tray.ShowBalloonTip(longText.c_str(), longText.c_str(), 0, NIIF_INFO);
  tray.Remove();
  const std::vector<NotifyCall> calls = NotifyCalls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].tip, std::wstring(127, L'x'));
  EXPECT_EQ(calls[1].text, std::wstring(255, L'x'));
  EXPECT_EQ(calls[1].title, std::wstring(63, L'x'));
}

TEST_F(TrayIconTest, ABalloonHidesAfterItsTimeoutPlusOneSecondOrTenSeconds) {
  struct Case {
    UINT timeout;
    double seconds;
  } const cases[] = {{5000, 6.0}, {0, 10.0}};
  for (const Case& c : cases) {
    ClearNotifyCalls();
    CTrayIcon tray;
    const Clock::time_point shown = ShowOn(tray, c.timeout);
    const std::vector<NotifyCall> hides = WaitForHides(1, c.seconds + 3);
    ASSERT_EQ(hides.size(), 1u) << "timeout " << c.timeout;
    const double after = SecondsBetween(shown, hides[0].at);
    EXPECT_GT(after, c.seconds - 0.3) << "timeout " << c.timeout;
    EXPECT_LT(after, c.seconds + 1.5) << "timeout " << c.timeout;
    EXPECT_EQ(hides[0].id, 135u);
    EXPECT_EQ(hides[0].window, window_);
  }
}

TEST_F(TrayIconTest, ASecondBalloonCancelsTheFirstOnesTimer) {
  CTrayIcon tray;
  const Clock::time_point shown = ShowOn(tray, 3000);
  tray.ShowBalloonTip(L"Second", L"", 500, NIIF_INFO);
  // The first timer would hide at 4 s, the second one hides at 1.5 s.
  Sleep(5500);
  const std::vector<NotifyCall> hides = Hides(NotifyCalls());
  ASSERT_EQ(hides.size(), 1u);
  EXPECT_LT(SecondsBetween(shown, hides[0].at), 3.0);
}

TEST_F(TrayIconTest, RemoveAndDestructionCancelThePendingHide) {
  {
    CTrayIcon tray;
    ShowOn(tray, 500);
    tray.Remove();
    Sleep(2500);
    EXPECT_TRUE(Hides(NotifyCalls()).empty()) << "no hide after the icon was removed";
  }
  ClearNotifyCalls();
  {
    auto tray = std::make_unique<CTrayIcon>();
    ShowOn(*tray, 500);
    tray.reset();
    // Memory that held the icon now holds something else.
    auto reused = std::make_unique<std::vector<char>>(sizeof(CTrayIcon) * 4, '\x5a');
    Sleep(2500);
    const std::vector<NotifyCall> calls = NotifyCalls();
    EXPECT_TRUE(Hides(calls).empty()) << "no hide after the icon was destroyed";
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].message, static_cast<DWORD>(NIM_DELETE)) << "the destructor removes the icon";
  }
}

TEST_F(TrayIconTest, AnOwnerThatIsNoWindowAddsNothing) {
  CTrayIcon tray;
  EXPECT_FALSE(tray.Create(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7ff0)), 0, L"Corvane", icon_, 135));
  EXPECT_FALSE(tray.created());
  tray.Remove();
  EXPECT_TRUE(NotifyCalls().empty());
}

}  // namespace
