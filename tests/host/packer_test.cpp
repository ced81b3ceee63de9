#include "packer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace corvane::pack;

namespace {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "corvane-pack-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << body;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path U8(const std::string& s) { return fs::u8path(s); }

// A folder with nested directories, empty files and folders, Chinese names
// and random bodies; returns package path -> body.
std::map<std::string, std::string> MakeTree(const fs::path& root, unsigned seed) {
  std::mt19937 rng(seed);
  std::map<std::string, std::string> files;
  auto body = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  const std::vector<std::string> names = {"InstallConfig.xml", "说明.txt", "a", "Reg\\x86.reg", "Reg\\x64.reg",
                                          "System32(x64)\\深\\层\\mod.dll", "empty.bin", "AddIn(x86)\\addin.dll"};
  for (const std::string& name : names) {
    size_t n = name == "empty.bin" ? 0 : rng() % 70000;
    std::string b = body(n);
    std::string rel = name;
    for (char& c : rel) if (c == '\\') c = '/';
    WriteFile(root / U8(rel), b);
    files["\\" + root.filename().string() + "\\" + name] = b;
  }
  fs::create_directories(root / "EmptyDir");
  return files;
}

}  // namespace

TEST(Packer, RoundTripsFoldersByteForByte) {
  for (unsigned seed : {1u, 2u, 3u}) {
    TempDir tmp;
    fs::path folder = tmp.path() / "PackageFiles";
    auto files = MakeTree(folder, seed);
    fs::path container = tmp.path() / "out.combine";
    std::string error;
    ASSERT_TRUE(CreateContainer(folder, container, 936, error)) << error;
    ASSERT_TRUE(VerifyContainer(container, 936, error)) << error;

    std::vector<ListedEntry> entries;
    ASSERT_TRUE(ListContainer(container, 936, entries, error)) << error;
    std::map<std::string, uint32_t> listed;
    bool saw_empty_dir = false;
    for (const ListedEntry& e : entries) {
      if (e.is_directory) saw_empty_dir |= e.path == "\\PackageFiles\\EmptyDir";
      else listed[e.path] = e.size;
    }
    EXPECT_TRUE(saw_empty_dir);
    ASSERT_EQ(listed.size(), files.size());
    for (const auto& [path, body] : files) {
      ASSERT_EQ(listed.count(path), 1u) << path;
      EXPECT_EQ(listed[path], body.size()) << path;
      fs::path out = tmp.path() / "extracted";
      ASSERT_TRUE(ExtractEntry(container, path, out, 936, error)) << path << ": " << error;
      EXPECT_TRUE(ReadFile(out) == body) << path;
    }
  }
}

TEST(Packer, SameFolderGivesTheSameBytes) {
  TempDir a, b;
  MakeTree(a.path() / "PackageFiles", 7);
  MakeTree(b.path() / "PackageFiles", 7);
  std::string error;
  ASSERT_TRUE(CreateContainer(a.path() / "PackageFiles", a.path() / "c", 936, error)) << error;
  ASSERT_TRUE(CreateContainer(b.path() / "PackageFiles/", b.path() / "c", 936, error)) << error;
  EXPECT_TRUE(ReadFile(a.path() / "c") == ReadFile(b.path() / "c"));
}

TEST(Packer, NamesAreStoredInTheChosenCodePage) {
  TempDir tmp;
  WriteFile(tmp.path() / "P" / U8("说明.txt"), "x");
  std::string error;
  ASSERT_TRUE(CreateContainer(tmp.path() / "P", tmp.path() / "c", 936, error)) << error;
  std::string bytes = ReadFile(tmp.path() / "c");
  EXPECT_NE(bytes.find("\xCB\xB5\xC3\xF7.txt"), std::string::npos);  // GBK for 说明
  std::vector<ListedEntry> entries;
  ASSERT_TRUE(ListContainer(tmp.path() / "c", 936, entries, error));
  EXPECT_EQ(entries.back().path, "\\P\\说明.txt");
}

TEST(Packer, RefusesBadInputNamingTheFile) {
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> make;  // returns the folder to pack
    std::string expected;                           // part of the message
  };
  const std::vector<Case> cases = {
      {"missing folder", [](const fs::path& t) { return t / "nope"; }, "is not a folder"},
      {"a file, not a folder",
       [](const fs::path& t) {
         WriteFile(t / "f", "x");
         return t / "f";
       },
       "is not a folder"},
      {"no files at all",
       [](const fs::path& t) {
         fs::create_directories(t / "P" / "sub");
         return t / "P";
       },
       "contains no files"},
      {"name without a counterpart in the code page",
       [](const fs::path& t) {
         WriteFile(t / "P" / U8("smile-😀.txt"), "x");
         return t / "P";
       },
       "smile-😀.txt cannot be written in code page 936"},
      {"dangling link",
       [](const fs::path& t) {
         WriteFile(t / "P" / "ok.txt", "x");
         fs::create_symlink(t / "gone", t / "P" / "broken");
         return t / "P";
       },
       "broken"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    fs::path folder = c.make(tmp.path());
    std::string error;
    EXPECT_FALSE(CreateContainer(folder, tmp.path() / "out", 936, error)) << c.what;
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(fs::exists(tmp.path() / "out")) << c.what;
    EXPECT_FALSE(fs::exists(tmp.path() / "out.partial")) << c.what;
  }

  TempDir tmp;
  WriteFile(tmp.path() / "P" / "x.txt", "x");
  std::string error;
  EXPECT_FALSE(CreateContainer(tmp.path() / "P", tmp.path() / "no" / "such" / "dir" / "out", 936, error));
  EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

// The command-line tool itself: exit codes and messages.
namespace {
struct RunResult {
  int code;
  std::string out;
};
RunResult RunTool(const std::string& args) {
  std::string cmd = std::string(CORVANE_PACK_EXE) + " " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
}  // namespace

TEST(PackerTool, CommandsAndExitCodes) {
  TempDir tmp;
  WriteFile(tmp.path() / "PackageFiles" / "Reg" / "x86.reg", "REGEDIT4\n");
  std::string dir = tmp.path().string();
  EXPECT_EQ(RunTool("").code, 2);
  EXPECT_EQ(RunTool("frobnicate x").code, 2);
  EXPECT_EQ(RunTool("create --codepage abc a b").code, 1);

  ASSERT_EQ(RunTool("create " + dir + "/PackageFiles " + dir + "/c").code, 0);
  RunResult list = RunTool("list " + dir + "/c");
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("file          0          9 \\PackageFiles\\Reg\\x86.reg"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("dir "), std::string::npos);

  RunResult verify = RunTool("verify " + dir + "/c");
  EXPECT_EQ(verify.code, 0) << verify.out;
  EXPECT_NE(verify.out.find("1 files, consistent"), std::string::npos) << verify.out;

  EXPECT_EQ(RunTool("extract " + dir + "/c '\\PackageFiles\\Reg\\x86.reg' " + dir + "/x").code, 0);
  EXPECT_EQ(ReadFile(tmp.path() / "x"), "REGEDIT4\n");
  RunResult missing = RunTool("extract " + dir + "/c '\\packagefiles\\Reg\\x86.reg' " + dir + "/x");
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.out.find("no file"), std::string::npos);

  // Cut the container short: verify names the problem and fails.
  std::string bytes = ReadFile(tmp.path() / "c");
  WriteFile(tmp.path() / "cut", bytes.substr(5));
  RunResult damaged = RunTool("verify " + dir + "/cut");
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.out.find("corvane-pack: "), std::string::npos) << damaged.out;
}
