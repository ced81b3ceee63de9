// corvane-pack: builds, lists, extracts from and checks package containers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "packer.h"

#ifdef _WIN32
#include "common/Utf8Arguments.h"
#endif

namespace {

const char kUsage[] =
    "usage:\n"
    "  corvane-pack create  [--codepage N] FOLDER OUTPUT\n"
    "  corvane-pack list    [--codepage N] CONTAINER\n"
    "  corvane-pack extract [--codepage N] CONTAINER PACKAGE-PATH OUTPUT\n"
    "  corvane-pack verify  [--codepage N] CONTAINER\n"
    "Names are stored in the ANSI code page N (default 936).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "corvane-pack: %s\n", message.c_str());
  return 1;
}

std::filesystem::path PathArg(const std::string& utf8) { return std::filesystem::u8path(utf8); }

int Run(std::vector<std::string> args) {
  using namespace corvane::pack;
  if (args.empty()) return Usage();
  std::string command = args[0];
  args.erase(args.begin());
  unsigned code_page = kDefaultCodePage;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--codepage") {
      if (i + 1 >= args.size()) return Usage();
      char* end = nullptr;
      unsigned long cp = std::strtoul(args[i + 1].c_str(), &end, 10);
      if (*end != '\0' || cp == 0 || cp > 65535) return Fail("not a code page: " + args[i + 1]);
      code_page = static_cast<unsigned>(cp);
      ++i;
    } else {
      rest.push_back(args[i]);
    }
  }
  std::string error;
  if (command == "create" && rest.size() == 2) {
    if (!CreateContainer(PathArg(rest[0]), PathArg(rest[1]), code_page, error)) return Fail(error);
    return 0;
  }
  if (command == "list" && rest.size() == 1) {
    std::vector<ListedEntry> entries;
    if (!ListContainer(PathArg(rest[0]), code_page, entries, error)) return Fail(error);
    for (const ListedEntry& e : entries)
      std::printf("%s %10llu %10u %s\n", e.is_directory ? "dir " : "file", static_cast<unsigned long long>(e.offset),
                  e.size, e.path.c_str());
    return 0;
  }
  if (command == "extract" && rest.size() == 3) {
    if (!ExtractEntry(PathArg(rest[0]), rest[1], PathArg(rest[2]), code_page, error)) return Fail(error);
    return 0;
  }
  if (command == "verify" && rest.size() == 1) {
    size_t files = 0;
    if (!VerifyContainer(PathArg(rest[0]), code_page, error, &files)) return Fail(rest[0] + ": " + error);
    std::printf("%s: %zu files, consistent\n", rest[0].c_str(), files);
    return 0;
  }
  return Usage();
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  return Run(corvane::tools::Utf8Arguments(argc, argv));
}
#else
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
