#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "app/CorvaneApp.h"
#include "util/AdminCheck.h"

TEST(AdminCheck, TheWineUserIsAnAdministrator) {
  // Wine's user belongs to the Administrators group; the access check must
  // see that through the impersonation token and revert afterwards.
  EXPECT_TRUE(corvane::IsAdministrator());
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token));  // no impersonation left
  if (token) CloseHandle(token);
}

TEST(AdminCheck, InsufficientPermissionsTextByWholeLanguageIdentifier) {
  struct Case {
    LANGID id;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0x0415, L"Niewystarczaj\u0105ce uprawnienia!"},
      {0x0804, L"\u6743\u9650\u4e0d\u8db3\uff01"},
      {0x0404, L"\u6b0a\u9650\u4e0d\u8db3\uff01"},
      {0x0407, L"Unzureichende Berechtigungen!"},
      {0x0409, L"Insufficient permissions!"},
      {0x0C04, L"Insufficient permissions!"},  // Chinese (Hong Kong): not listed
      {0x0807, L"Insufficient permissions!"},  // German (Switzerland): not listed
  };
  for (const Case& c : cases) EXPECT_STREQ(corvane::InsufficientPermissionsText(c.id), c.text) << c.id;
}


TEST(SelfDelete, NoPathThatTheCommandProcessorWouldReadAsMoreThanANameReachesIt) {
  // The copy deletes itself through the command processor: /D so that no
  // AutoRun command of the registry (the user's HKCU included) runs first,
  // /V:OFF against the user's delayed-expansion setting, and a path that
  // could expand a variable (a folder named "%I%") or end the quotation is
  // refused: the deletion then waits for the next restart.
  const std::wstring shell = L"C:\\windows\\system32\\cmd.exe";
  EXPECT_EQ(SelfDeleteCommandLine(shell, L"C:\\windows\\UINSTA~1\\UINSTA~1.EXE", L"C:\\windows\\UINSTA~1"),
            L"\"C:\\windows\\system32\\cmd.exe\" /D /Q /V:OFF /C del \"C:\\windows\\UINSTA~1\\UINSTA~1.EXE\" & rd "
            L"\"C:\\windows\\UINSTA~1\"");
  EXPECT_EQ(SelfDeleteCommandLine(shell, L"C:\\SETUP\\CORVAN~1.EXE", L""),
            L"\"C:\\windows\\system32\\cmd.exe\" /D /Q /V:OFF /C del \"C:\\SETUP\\CORVAN~1.EXE\"");
  for (const wchar_t* hostile : {L"C:\\users\\Public\\%I%\\Corvane.exe", L"C:\\a^b\\x.exe", L"C:\\a&b\\x.exe",
                                 L"C:\\a|b\\x.exe", L"C:\\a<b\\x.exe", L"C:\\a>b\\x.exe", L"C:\\a\"b\\x.exe"}) {
    EXPECT_EQ(SelfDeleteCommandLine(shell, hostile, L""), L"") << std::string(hostile, hostile + wcslen(hostile));
    EXPECT_EQ(SelfDeleteCommandLine(shell, L"C:\\x.exe", hostile), L"");
  }
}
