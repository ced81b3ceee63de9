// The welcome page in each of the fourteen languages, in one prefix: the
// installer is started once per language under that language's Unix locale
// (Wine takes a process's system language from the locale it was started
// with, and a Windows process passes its own on to its children whatever
// their environment says, so each installer starts as a Unix "wine" process
// with LANG and LC_ALL set, sharing this prefix's wineserver). The language
// dialog's title and, after its OK, the wizard's title, tip and button texts
// must be the language's table's; each page is saved
// as a screenshot, then Cancel ends the installer with 1602.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "util/ExitCodes.h"
#include "wizard_test_support.h"

using namespace wizardtest;

namespace {

// This process's environment with LANG and LC_ALL set to `locale`, as an
// environment block.
std::vector<wchar_t> EnvironmentWithLocale(const std::wstring& locale) {
  std::vector<wchar_t> block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* p = strings; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    if (_wcsnicmp(p, L"LANG=", 5) == 0 || _wcsnicmp(p, L"LC_ALL=", 7) == 0 || _wcsnicmp(p, L"LANGUAGE=", 9) == 0)
      continue;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const std::wstring& entry : {L"LANG=" + locale, L"LC_ALL=" + locale}) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

// Starts `program` through the Unix wine loader under `locale`.
bool StartUnderLocale(const std::wstring& program, const std::wstring& locale) {
  const std::wstring wine = FromArgument(CORVANE_WINE_LOADER);
  std::wstring line = L"wine \"" + program + L"\"";
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  std::vector<wchar_t> environment = EnvironmentWithLocale(locale);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(wine.c_str(), buffer.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                      environment.data(), nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

TEST(WizardLanguages, WelcomePageShowsTheTableOfEveryLanguage) {
  const std::wstring setup = L"C:\\Corvane Languages\\Corvane.exe";
  ASSERT_TRUE(CopyInstaller(setup));
  const auto start = std::chrono::steady_clock::now();
  for (const Language& language : Languages()) {
    SCOPED_TRACE(WideToUtf8(language.suffix));
    const auto started = std::chrono::steady_clock::now();
    TableTexts table;
    ASSERT_TRUE(table.Load(TablePath(language)));
    ASSERT_TRUE(SetDialogFontLink(language.id));
    ASSERT_TRUE(StartUnderLocale(setup, language.locale));

    DriverRun choice = AcceptLanguageDialog();
    ASSERT_EQ(choice.code, 0) << "no language dialog";
    EXPECT_EQ(choice.Line(1), Escaped(table.Get("IDS_UI_TITLE_SELECT_LANG")));

    DriverRun welcome =
        Drive(L"find title=" + Quoted(table.Get("IDS_MAIN_UI_INSTALL_TITLE")) + L" timeout=120\ntext\ntext 1003\ntext 1001\ntext 1005\nscreenshot " +
              Quoted(ArtifactDir(L"languages\\") + language.suffix + L".png") + L"\n");
    ASSERT_EQ(welcome.code, 0) << "no wizard";
    const HWND wizard = ParseWindow(welcome.Line(0));
    corvane::ScopedHandle process = OpenWindowProcess(wizard);
    EXPECT_EQ(welcome.Line(1), Escaped(table.Get("IDS_MAIN_UI_INSTALL_TITLE")));
    EXPECT_EQ(welcome.Line(2), Escaped(table.Get("IDS_WELCOME")));
    EXPECT_EQ(welcome.Line(3), Escaped(table.Get("IDS_INSTALL")));
    EXPECT_EQ(welcome.Line(4), Escaped(table.Get("IDS_CANCEL")));

    DriverRun cancel = Drive(L"use " + HandleText(wizard) + L"\nclick 1005\ngone timeout=60\n");
    EXPECT_EQ(cancel.code, 0) << "Cancel did not close the wizard";
    EXPECT_EQ(WaitExit(process.Get(), 60000), corvane::kExitUserCancelled);
    std::printf("%ls: %lld ms\n", language.suffix, corvane::wintest::MillisecondsSince(started));
  }
  std::printf("14 languages: %lld ms\n", corvane::wintest::MillisecondsSince(start));
}

}  // namespace
