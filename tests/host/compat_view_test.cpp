// The compatibility-view list: the exact bytes of a new list and of a record,
// appending, the plain byte search, and the lists that must be left alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/compat_view_list.h"

using namespace corvane::compatview;

namespace {

const std::u16string kDomain = u"selmontbank.com.example";

uint32_t At32(const std::vector<uint8_t>& v, size_t offset) {
  return v[offset] | v[offset + 1] << 8 | v[offset + 2] << 16 | static_cast<uint32_t>(v[offset + 3]) << 24;
}

}  // namespace

TEST(CompatViewList, NewListAndRecordHaveTheirExactBytes) {
  EXPECT_EQ(NewList(), (std::vector<uint8_t>{0x41, 0x1F, 0, 0, 0x53, 0x08, 0xAD, 0xBA, 0, 0, 0, 0, 0x0C, 0, 0, 0,
                                             1, 0, 0, 0, 0, 0, 0, 0}));
  const std::vector<uint8_t> record = MakeRecord(u"a.b\u00e9", 0x0102030405060708ull);
  EXPECT_EQ(record, (std::vector<uint8_t>{0x0C, 0, 0, 0, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 1, 0, 0, 0,
                                          4, 0, 'a', 0, '.', 0, 'b', 0, 0xE9, 0}));
  EXPECT_TRUE(MakeRecord(u"", 1).empty());
  EXPECT_TRUE(MakeRecord(std::u16string(0x10000, u'a'), 1).empty());
  EXPECT_EQ(MakeRecord(std::u16string(0xFFFF, u'a'), 1).size(), 18u + 2 * 0xFFFF);
}

TEST(CompatViewList, AppendingUpdatesBothCountsAndTheLength) {
  std::vector<uint8_t> list = NewList();
  const std::vector<uint8_t> first = MakeRecord(kDomain, 42);
  ASSERT_TRUE(Append(list, first));
  EXPECT_EQ(list.size(), 24 + 18 + 2 * kDomain.size());
  EXPECT_EQ(At32(list, 8), 1u);
  EXPECT_EQ(At32(list, 12), 12 + 18 + 2 * kDomain.size());
  EXPECT_EQ(At32(list, 20), 1u);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), list.begin() + 24));
  EXPECT_TRUE(IsWellFormed(list.data(), list.size()));

  const std::vector<uint8_t> second = MakeRecord(u"x.example", 43);
  ASSERT_TRUE(Append(list, second));
  EXPECT_EQ(At32(list, 8), 2u);
  EXPECT_EQ(At32(list, 20), 2u);
  EXPECT_EQ(At32(list, 12), list.size() - 12);
  EXPECT_TRUE(std::equal(second.begin(), second.end(), list.end() - second.size()));
}

TEST(CompatViewList, ContainsIsAPlainByteSearch) {
  std::vector<uint8_t> list = NewList();
  EXPECT_FALSE(Contains(list.data(), list.size(), kDomain));
  ASSERT_TRUE(Append(list, MakeRecord(u"ebank." + kDomain, 1)));
  EXPECT_TRUE(Contains(list.data(), list.size(), kDomain)) << "a sub-domain counts";
  EXPECT_FALSE(Contains(list.data(), list.size(), u"other.example"));
  EXPECT_FALSE(Contains(list.data(), list.size(), u""));
  // At an odd byte offset too.
  std::vector<uint8_t> odd = {0x00, 'a', 0, 'b', 0};
  EXPECT_TRUE(Contains(odd.data(), odd.size(), u"ab"));
  EXPECT_FALSE(Contains(odd.data(), 4, u"ab")) << "read past the size";
}

TEST(CompatViewList, MalformedListsAreLeftUntouched) {
  const std::vector<uint8_t> record = MakeRecord(kDomain, 7);
  std::vector<uint8_t> good = NewList();
  ASSERT_TRUE(Append(good, MakeRecord(u"x.example", 1)));
  auto with32 = [&](size_t offset, uint32_t value) {
    std::vector<uint8_t> v = good;
    for (int i = 0; i < 4; ++i) v[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return v;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> list;
  } cases[] = {
      {"empty", {}},
      {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 23)},
      {"length too small", with32(12, static_cast<uint32_t>(good.size() - 13))},
      {"length too large", with32(12, 0xFFFFFFF0u)},
      {"counts disagree", with32(20, 2)},
      {"more records than bytes", with32(8, 2)},
      {"huge counts", [&] { auto v = with32(8, 0xFFFFFFFFu); for (int i = 0; i < 4; ++i) v[20 + i] = 0xFF; return v; }()},
      {"trailing byte", [&] { auto v = good; v.push_back(0); return v; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> list = c.list;
    EXPECT_FALSE(IsWellFormed(list.data(), list.size()));
    EXPECT_FALSE(Append(list, record));
    EXPECT_EQ(list, c.list);
  }
  std::vector<uint8_t> list = good;
  EXPECT_FALSE(Append(list, std::vector<uint8_t>(17, 0))) << "a record shorter than its fixed part";
  EXPECT_EQ(list, good);
}
