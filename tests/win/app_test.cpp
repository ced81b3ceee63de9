#include <gtest/gtest.h>
#include <windows.h>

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
