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

TEST(CommandLine, LogFileSwitch) {
  struct Case {
    const wchar_t* command_line;
    const wchar_t* log_file;
    int mode, silent, quiet;
  } cases[] = {
      {L"x.exe /LOG=C:\\t\\setup.log /SILENT", L"C:\\t\\setup.log", 1, 1, 0},
      {L"x.exe \"/LOG=C:\\my logs\\setup.log\" /QUIET", L"C:\\my logs\\setup.log", 1, 1, 1},  // quoted whole
      {L"x.exe /LOG=\"C:\\my logs\\setup.log\" /UNINSTALL", L"C:\\my logs\\setup.log", 3, 0, 0},  // value quoted
      {L"x.exe /LOG=setup.log", L"setup.log", 1, 0, 0},
      {L"x.exe /log=setup.log", L"", 1, 0, 0},  // upper case only
      {L"x.exe /LOG=C:/QUIET/UNINSTALL.log", L"C:/QUIET/UNINSTALL.log", 1, 0, 0},  // no switch inside the path
      {L"\"C:\\a /LOG=b\\x.exe\" /SILENT", L"", 1, 1, 0},  // the program's own name is no argument
      {L"x.exe /LOG=", L"", 1, 0, 0},
  };
  for (const Case& c : cases) {
    auto choice = ParseCommandLine(c.command_line, L"C:\\dl\\x.exe");
    EXPECT_EQ(choice.logFile, c.log_file) << c.command_line;
    EXPECT_EQ(choice.mode, c.mode) << c.command_line;
    EXPECT_EQ(choice.silent, c.silent) << c.command_line;
    EXPECT_EQ(choice.quiet, c.quiet) << c.command_line;
  }
  // What the installed uninstaller hands its copy comes back whole.
  const std::wstring path = L"C:\\Program Files\\Support Logs\\remove.log";
  auto copy = ParseCommandLine(L"\"C:\\Temp\\Uinstallation_0000BEEF.exe\" /UNINSTALL /QUIET " +
                                   corvane::LogArgument(path),
                               L"C:\\Temp\\Uinstallation_0000BEEF.exe");
  EXPECT_EQ(copy.logFile, path);
  EXPECT_EQ(copy.mode, 3);
  EXPECT_EQ(copy.quiet, 1);
}
