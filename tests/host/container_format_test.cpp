#include "core/container_format.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container_builder.h"
#include "packed_container.h"

using namespace corvane::container;
using corvane::testing::MakeSmallContainer;
using corvane::testing::DirNode;
using corvane::testing::FileNode;
using corvane::testing::PackedContainer;
using corvane::testing::PutU32;
using corvane::testing::RawList;
using corvane::testing::RawRecord;
using corvane::testing::RawTrailer;
using corvane::testing::SetU32At;

namespace {

struct Listed {
  std::string path;
  uint64_t offset;
  uint32_t size;
  bool dir;
  uint8_t flags;
  bool operator==(const Listed& o) const {
    return path == o.path && offset == o.offset && size == o.size && dir == o.dir;
  }
};

std::ostream& operator<<(std::ostream& os, const Listed& l) {
  return os << (l.dir ? "dir " : "file ") << l.path << " @" << l.offset << " +" << l.size;
}

bool List(const std::string& bytes, std::vector<Listed>* out = nullptr, ReadError* error = nullptr) {
  MemorySource source(bytes.data(), bytes.size());
  std::vector<Listed> entries;
  bool ok = ReadFileList(
      source,
      [&](const Entry& e) {
        entries.push_back({JoinPackagePath(e.parents, e.name, e.is_directory), e.absolute_offset, e.size,
                           e.is_directory, e.flags});
      },
      error);
  if (out) *out = entries;
  return ok;
}

std::string Body(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 31);
  return s;
}

// The shape of the shipped container, down to its numbers: a 12,643,174-byte
// container whose "Reg" directory sits at 7,676,505 with three files.
std::string ShippedShape() {
  std::string pf;
  pf += Body(7676505, 1);  // Big1.bin
  std::string reg = Body(1506, 2) + Body(1506, 3) + Body(1530, 4);
  reg += RawList({{0, 1506, 0, "x64.reg"}, {1506, 1506, 0, "x86.reg"}, {3012, 1530, 0, "x86_64.reg"}}, 7676505);
  EXPECT_EQ(reg.size(), 4613u);
  pf += reg;
  pf += Body(4961932, 5);  // Big2.bin
  pf += RawList({{0, 7676505, 0, "Big1.bin"}, {7676505, 4613, 0x80, "Reg"}, {7681118, 4961932, 0, "Big2.bin"}}, 0);
  EXPECT_EQ(pf.size(), 12643116u);
  return pf + RawList({{0, 12643116, 0x80, "PackageFiles"}}, 0) + RawTrailer();
}

}  // namespace

TEST(ContainerFormat, ShippedShapeListsWithTheDerivedOffsets) {
  std::string bytes = ShippedShape();
  ASSERT_EQ(bytes.size(), 12643174u);
  std::vector<Listed> got;
  ASSERT_TRUE(List(bytes, &got));
  std::vector<Listed> want = {
      {"\\PackageFiles", 0, 12643116, true, 0x80},
      {"\\PackageFiles\\Big2.bin", 7681118, 4961932, false, 0},
      {"\\PackageFiles\\Reg", 7676505, 4613, true, 0x80},
      {"\\PackageFiles\\Reg\\x86_64.reg", 7679517, 1530, false, 0},
      {"\\PackageFiles\\Reg\\x86.reg", 7678011, 1506, false, 0},
      {"\\PackageFiles\\Reg\\x64.reg", 7676505, 1506, false, 0},
      {"\\PackageFiles\\Big1.bin", 0, 7676505, false, 0},
  };
  EXPECT_EQ(got, want);
}

TEST(ContainerFormat, WriterProducesTheHandWrittenLayout) {
  PackNode reg = DirNode("Reg", {FileNode("x64.reg", Body(1506, 2)), FileNode("x86.reg", Body(1506, 3)),
                                 FileNode("x86_64.reg", Body(1530, 4))});
  PackNode pf =
      DirNode("PackageFiles", {FileNode("Big1.bin", Body(7676505, 1)), reg, FileNode("Big2.bin", Body(4961932, 5))});

  const std::string written = PackedContainer({pf});
  ASSERT_FALSE(written.empty());
  EXPECT_TRUE(written == ShippedShape());
}

TEST(ContainerFormat, ReadingOrderFlagsAndDuplicates) {
  // Top level: a file flagged 0x81 (a file at this level), a directory whose
  // list holds a member flagged 0xFF (a directory at that level) and two
  // files of the same name; the one stored last is met first.
  std::string d;
  d += "AAA";   // dup.txt, first stored
  d += "BBBB";  // dup.txt, stored last
  size_t inner_at = d.size();
  std::string inner_list = RawList({}, static_cast<uint32_t>(inner_at + 1));
  d += inner_list;
  d += RawList({{0, 3, 0, "dup.txt"}, {3, 4, 0, "dup.txt"}, {static_cast<uint32_t>(inner_at), 8, 0xFF, "Inner"}}, 1);
  std::string bytes = "Z" + d;  // "Z" is the body of top.bin at offset 0
  std::string top = RawList({{0, 1, 0x81, "top.bin"}, {1, static_cast<uint32_t>(d.size()), 0x80, "D"}}, 0);
  bytes += top + RawTrailer();

  std::vector<Listed> got;
  ASSERT_TRUE(List(bytes, &got));
  std::vector<Listed> want = {
      {"\\D", 1, static_cast<uint32_t>(d.size()), true, 0x80},
      {"\\D\\Inner", 1 + inner_at, 8, true, 0xFF},
      {"\\D\\dup.txt", 4, 4, false, 0},
      {"\\D\\dup.txt", 1, 3, false, 0},
      {"top.bin", 0, 1, false, 0x81},
  };
  EXPECT_EQ(got, want);
}

TEST(ContainerFormat, NameLengthLimitAndEmptyList) {
  std::string name259(259, 'n');
  std::string ok = std::string("x") + RawList({{0, 1, 0, name259}}, 0) + RawTrailer();
  std::vector<Listed> got;
  ASSERT_TRUE(List(ok, &got));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].path, name259);

  std::string name260(260, 'n');
  EXPECT_FALSE(List(std::string("x") + RawList({{0, 1, 0, name260}}, 0) + RawTrailer()));

  ASSERT_TRUE(List(RawList({}, 0) + RawTrailer(), &got));
  EXPECT_TRUE(got.empty());
}

// Damaged and hostile containers: each must end with false, never crash,
// hang or read outside the bytes.
TEST(ContainerFormat, DamagedContainersAreRefused) {
  using Mutation = std::function<void(corvane::testing::SmallContainer&)>;
  struct Case {
    const char* what;
    Mutation mutate;
  };
  const std::vector<Case> cases = {
      {"empty file", [](auto& c) { c.bytes.clear(); }},
      {"shorter than the trailer", [](auto& c) { c.bytes = c.bytes.substr(c.bytes.size() - 24); }},
      {"trailer text altered", [](auto& c) { c.bytes[c.bytes.size() - 25] = 't'; }},
      {"magic length 260", [](auto& c) { SetU32At(c.bytes, c.bytes.size() - 4, 260); }},
      {"magic length 0xFFFFFFFF", [](auto& c) { SetU32At(c.bytes, c.bytes.size() - 4, 0xFFFFFFFF); }},
      {"magic length 20", [](auto& c) { SetU32At(c.bytes, c.bytes.size() - 4, 20); }},
      {"last byte cut off", [](auto& c) { c.bytes.pop_back(); }},
      {"top-level count larger than the bytes before it",
       [](auto& c) { SetU32At(c.bytes, c.bytes.size() - 29, 0x10000000); }},
      {"top-level count one too many", [](auto& c) { SetU32At(c.bytes, c.bytes.size() - 29, 2); }},
      {"directory offset past the end of the file",
       [](auto& c) { SetU32At(c.bytes, c.package_files_record, 0x7FFFFFF0); }},
      {"directory size past the end of the file",
       [](auto& c) { SetU32At(c.bytes, c.package_files_record + 4, 0xFFFFFFF0); }},
      {"nested directory runs into its parent's list",
       [](auto& c) { SetU32At(c.bytes, c.reg_record_in_pf + 4, static_cast<uint32_t>(c.reg_size + 9)); }},
      {"nested directory base wraps", [](auto& c) { SetU32At(c.bytes, c.reg_region + c.reg_size - 8, 0xFFFFFFFF); }},
      {"file runs past its directory's region",
       [](auto& c) { SetU32At(c.bytes, c.reg_region + 7 + 4, 100); }},
      {"name length of 260 in a nested list",
       [](auto& c) { SetU32At(c.bytes, c.reg_region + c.reg_size - 12, 260); }},
      {"directory too small for a list", [](auto& c) { SetU32At(c.bytes, c.reg_record_in_pf + 4, 7); }},
  };
  for (const Case& test : cases) {
    auto c = MakeSmallContainer();
    ASSERT_TRUE(List(c.bytes)) << "fixture";
    test.mutate(c);
    ReadError error;
    EXPECT_FALSE(List(c.bytes, nullptr, &error)) << test.what;
    EXPECT_FALSE(error.message.empty()) << test.what;
  }
}

TEST(ContainerFormat, DirectoryLoopsEnd) {
  // A directory whose list names its own region: walked literally, this
  // would never end.
  {
    std::string region = RawList({{0, 0, 0x80, "Loop"}}, 0);
    SetU32At(region, 4, static_cast<uint32_t>(region.size()));
    std::string bytes = region + RawList({{0, static_cast<uint32_t>(region.size()), 0x80, "Self"}}, 0) + RawTrailer();
    EXPECT_FALSE(List(bytes));
  }
  // A nested directory whose list names its parent's region.
  {
    auto c = MakeSmallContainer();
    size_t pf_size = c.package_files_record;
    std::string reg = RawList({{0, static_cast<uint32_t>(pf_size), 0x80, "Up"}}, 0);
    std::string pf = "x" + reg;
    pf += RawList({{1, static_cast<uint32_t>(reg.size()), 0x80, "Reg"}}, 0);
    std::string bytes = pf + RawList({{0, static_cast<uint32_t>(pf.size()), 0x80, "PackageFiles"}}, 0) + RawTrailer();
    EXPECT_FALSE(List(bytes));
  }
  // Two sibling records naming the same region: each level would double the
  // work, so sibling directories must not share bytes.
  {
    std::string leaf = "q" + RawList({{0, 1, 0, "f"}}, 0);
    std::string region = leaf + RawList({{0, static_cast<uint32_t>(leaf.size()), 0x80, "A"},
                                         {0, static_cast<uint32_t>(leaf.size()), 0x80, "B"}},
                                        0);
    std::string bytes = region + RawList({{0, static_cast<uint32_t>(region.size()), 0x80, "P"}}, 0) + RawTrailer();
    EXPECT_FALSE(List(bytes));
  }
}

TEST(ContainerFormat, WriterRefusesNamesOf260BytesOrMore) {
  // Linux file names stop at 255 bytes, so only the writer can meet these;
  // on Windows a 130-character Chinese name is 260 bytes in code page 936.
  struct NullSink : ByteSink {
    bool Write(const void*, size_t) override { return true; }
  } sink;
  for (size_t length : {259u, 260u, 300u}) {
    PackNode file;
    file.name = std::string(length, 'n');
    WriteError error;
    EXPECT_EQ(WriteContainer({file}, sink, &error), length < 260) << length;
    if (length >= 260) {
      EXPECT_NE(error.message.find("too long"), std::string::npos);
    }
  }
}

TEST(ContainerFormat, NestingDepthIsBounded) {
  auto chain = [](int depth) {
    PackNode node = FileNode("f", "x");
    for (int i = 0; i < depth; ++i) node = DirNode("d", {node});
    std::string written = PackedContainer({node});
    EXPECT_FALSE(written.empty());
    return written;
  };
  EXPECT_TRUE(List(chain(kMaxDepth)));
  EXPECT_FALSE(List(chain(kMaxDepth + 1)));
}

TEST(ContainerFormat, EverySingleByteDamageEnds) {
  // Truncations and single-byte changes anywhere: the reader returns, and
  // whatever it reports lies inside the bytes it was given.
  const std::string original = MakeSmallContainer().bytes;
  auto check = [](const std::string& bytes) {
    std::vector<Listed> got;
    List(bytes, &got);
    for (const Listed& e : got) EXPECT_LE(e.offset + e.size, bytes.size());
  };
  for (size_t cut = 0; cut <= original.size(); ++cut) check(original.substr(0, cut));
  for (size_t i = 0; i < original.size(); ++i) {
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string bytes = original;
      bytes[i] = static_cast<char>(v);
      check(bytes);
    }
  }
}

TEST(ContainerFormat, CopyRangeStopsWhereTheSourceEnds) {
  std::string bytes = "0123456789";
  MemorySource source(bytes.data(), bytes.size());
  std::string out;
  auto sink = [&](const void* d, size_t n) {
    out.append(static_cast<const char*>(d), n);
    return true;
  };
  EXPECT_TRUE(CopyRange(source, 2, 5, 3, sink));
  EXPECT_EQ(out, "23456");
  out.clear();
  EXPECT_FALSE(CopyRange(source, 8, 5, 1024, sink));
  EXPECT_EQ(out, "89");
  EXPECT_TRUE(CopyRange(source, 3, 0, 1024, sink));  // an empty file copies nothing
  EXPECT_FALSE(CopyRange(source, 2, 5, 3, [](const void*, size_t) { return false; }));
}

TEST(ContainerFormat, BlockCacheReadsLikeTheSource) {
  std::string bytes = Body(10000, 7);
  MemorySource raw(bytes.data(), bytes.size());
  BlockCachedSource cached(raw, 64);
  for (uint64_t off : {0ull, 1ull, 63ull, 64ull, 9990ull, 9999ull, 10000ull, 20000ull}) {
    for (size_t n : {0u, 1u, 7u, 64u, 65u, 200u}) {
      std::string a(n, '\0'), b(n, '\0');
      size_t ga = raw.ReadAt(off, a.data(), n);
      size_t gb = cached.ReadAt(off, b.data(), n);
      ASSERT_EQ(ga, gb) << off << "+" << n;
      EXPECT_EQ(a.substr(0, ga), b.substr(0, gb));
    }
  }
}
