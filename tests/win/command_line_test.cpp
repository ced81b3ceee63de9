#include "app/CommandLine.h"

#include <gtest/gtest.h>

using corvane::ParseCommandLine;

TEST(CommandLine, ModeAndSilentFlag) {
  struct Case {
    const wchar_t* command_line;
    const wchar_t* module;
    int mode;
    int silent;
  };
  const Case cases[] = {
      {L"\"C:\\dl\\Corvane.exe\"", L"C:\\dl\\Corvane.exe", 1, 0},
      {L"\"C:\\dl\\Corvane.exe\" /SILENT", L"C:\\dl\\Corvane.exe", 1, 1},
      {L"\"C:\\dl\\Corvane.exe\" /silent", L"C:\\dl\\Corvane.exe", 1, 0},  // upper case only
      {L"x.exe /UNINSTALL", L"C:\\dl\\x.exe", 3, 0},
      {L"x.exe /UNINSTALLNOW /SILENT", L"C:\\dl\\x.exe", 3, 1},  // found inside a longer word
      {L"x.exe /uninstall", L"C:\\dl\\x.exe", 1, 0},
      {L"uninstall.exe", L"C:\\Program Files\\P\\uninstall.exe", 2, 0},
      {L"Setup_Uninstall.EXE", L"C:\\dl\\Setup_Uninstall.EXE", 2, 0},  // lower-cased before the test
      {L"uninstall.exe /UNINSTALL", L"C:\\P\\uninstall.exe", 3, 0},
      {L"u.exe", L"C:\\uninstall.exe.d\\u.exe", 1, 0},               // only the file name counts
      {L"u.exe", L"C:\\Temp\\Uinstallation_0000BEEF.exe", 1, 0},     // the copy's name never matches
  };
  for (const Case& c : cases) {
    auto choice = ParseCommandLine(c.command_line, c.module);
    EXPECT_EQ(choice.mode, c.mode) << c.command_line;
    EXPECT_EQ(choice.silent, c.silent) << c.command_line;
  }
}

TEST(CommandLine, QuietImpliesSilent) {
  struct Case {
    const wchar_t* command_line;
    int mode, silent, quiet;
  } cases[] = {
      {L"x.exe /QUIET", 1, 1, 1},
      {L"x.exe /UNINSTALL /QUIET", 3, 1, 1},
      {L"x.exe /quiet", 1, 0, 0},  // upper case only
      {L"x.exe /SILENT", 1, 1, 0},
  };
  for (const Case& c : cases) {
    auto choice = ParseCommandLine(c.command_line, L"C:\\dl\\x.exe");
    EXPECT_EQ(choice.mode, c.mode) << c.command_line;
    EXPECT_EQ(choice.silent, c.silent) << c.command_line;
    EXPECT_EQ(choice.quiet, c.quiet) << c.command_line;
  }
}
