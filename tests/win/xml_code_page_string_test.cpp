// CCodePageString: the three forms, the empty holder, copies, and what the
// system's conversions make of characters a code page cannot hold.
#include "support/CodePageString.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

using corvane::CCodePageString;

namespace {

void ExpectEmpty(const CCodePageString& s, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(s.IsEmpty());
  ASSERT_NE(s.GetAnsi(), nullptr);
  ASSERT_NE(s.GetWide(), nullptr);
  EXPECT_STREQ(s.GetAnsi(), "");
  EXPECT_STREQ(s.GetWide(), L"");
  EXPECT_EQ(s.GetCodePage(), 0u);
}

TEST(CodePageString, EmptyHolders) {
  ExpectEmpty(CCodePageString(), "default");
  ExpectEmpty(CCodePageString(static_cast<const char*>(nullptr), 936), "null bytes");
  ExpectEmpty(CCodePageString(static_cast<const wchar_t*>(nullptr), 65001), "null UTF-16");

  // The empty byte string is held (with its code page) but counts as empty,
  // and copying it gives the empty holder.
  CCodePageString blank("", 936);
  EXPECT_TRUE(blank.IsEmpty());
  EXPECT_STREQ(blank.GetWide(), L"");
  EXPECT_STREQ(blank.GetEncoded(), "");
  CCodePageString target(L"银行", 936);
  ASSERT_FALSE(target.IsEmpty());
  target = blank;
  ExpectEmpty(target, "assigned from the empty byte string");
  ExpectEmpty(CCodePageString(blank), "copied from the empty byte string");
  const CCodePageString blankWide(L"", 65001);
  EXPECT_EQ(blankWide.GetCodePage(), 65001u);
  ExpectEmpty(CCodePageString(blankWide), "copied from the empty UTF-16 string");

  CCodePageString other(L"银行", 936);
  other = CCodePageString();
  ExpectEmpty(other, "assigned from the empty holder");
}

TEST(CodePageString, CopiesCarryAllThreeForms) {
  const CCodePageString source("\xD2\xF8\xD0\xD0", 936);  // "银行" in GBK
  CCodePageString copy(source);
  CCodePageString assigned(L"x", 65001);
  assigned = source;
  for (const CCodePageString* s : {&copy, &assigned}) {
    EXPECT_FALSE(s->IsEmpty());
    EXPECT_STREQ(s->GetAnsi(), source.GetAnsi());
    EXPECT_STREQ(s->GetWide(), L"银行");
    EXPECT_STREQ(s->GetEncoded(), "\xD2\xF8\xD0\xD0");
    EXPECT_EQ(s->GetCodePage(), 936u);
  }
  assigned = *&assigned;  // self-assignment keeps the text
  EXPECT_STREQ(assigned.GetWide(), L"银行");
}

// Bytes in a code page and their UTF-16 text, both ways.
TEST(CodePageString, ConvertsBothWays) {
  struct Case {
    const char* bytes;
    unsigned int codePage;
    const wchar_t* wide;
  };
  const Case cases[] = {
      {"\xD6\xD0\xCE\xC4", 936, L"中文"},
      {"\xE4\xB8\xAD\xE6\x96\x87 \xE2\x82\xAC", 65001, L"中文 €"},
      {"\x81\x30\x81\x30\x95\x32\x82\x36", 54936, L"\x0080𠀀"},  // four-byte sequences
      {"\xA4\xA4\xA4\xE5", 950, L"中文"},
      {"caf\xE9", 1252, L"café"},
      {"plain", 0, L"plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    if (c.codePage == 54936 && !IsValidCodePage(c.codePage)) {
      std::printf("note: code page 54936 (GB18030) is not available here; not checked\n");
      continue;  // Wine 8 has no GB18030 tables; Windows always has them
    }
    CCodePageString fromBytes(c.bytes, c.codePage);
    EXPECT_STREQ(fromBytes.GetWide(), c.wide);
    EXPECT_STREQ(fromBytes.GetEncoded(), c.bytes);
    EXPECT_EQ(fromBytes.GetCodePage(), c.codePage);
    CCodePageString fromWide(c.wide, c.codePage);
    EXPECT_STREQ(fromWide.GetEncoded(), c.bytes);
    EXPECT_STREQ(fromWide.GetWide(), c.wide);
    EXPECT_STREQ(fromWide.GetAnsi(), fromBytes.GetAnsi());
  }
}

// The ANSI form follows the system code page; characters it lacks become the
// system's default replacement, and nothing fails.
TEST(CodePageString, AnsiFormAndReplacements) {
  CCodePageString chinese(L"中文", 65001);
  EXPECT_STREQ(chinese.GetEncoded(), "\xE4\xB8\xAD\xE6\x96\x87");
  switch (GetACP()) {
    case 936:
      EXPECT_STREQ(chinese.GetAnsi(), "\xD6\xD0\xCE\xC4");
      break;
    case 950:
      EXPECT_STREQ(chinese.GetAnsi(), "\xA4\xA4\xA4\xE5");
      break;
    case 1252:
      EXPECT_STREQ(chinese.GetAnsi(), "??");
      EXPECT_FALSE(chinese.IsEmpty());
      break;
    default:
      ADD_FAILURE() << "tests run with code page 1252, 936 or 950, not " << GetACP();
  }

  EXPECT_STREQ(CCodePageString(L"a中b", 1252).GetEncoded(), "a?b");
  // Invalid UTF-8 reads as U+FFFD.
  EXPECT_STREQ(CCodePageString("a\xFF" "b", 65001).GetWide(), L"a\xFFFD" L"b");
}

}  // namespace
