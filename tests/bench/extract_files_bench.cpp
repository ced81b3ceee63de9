// CPackageParser::ExtractFile of 200 small files (1-64 KB) under Wine: the
// average time per file, first onto new destinations, then replacing them.
// Prints; never judges (target: under 5 ms per file).
#include <windows.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/container_format.h"
#include "package/PackageParser.h"
#include "packed_container.h"
#include "util/FileUtils.h"
#include "win_test_util.h"

using namespace corvane::container;
using corvane::testing::DirNode;
using corvane::testing::FileNode;
using corvane::testing::PackedContainer;
using corvane::wintest::CounterSeconds;
using corvane::wintest::WriteFileBytes;

int main() {
  const int count = 200;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"corvane-extract-files-bench\\";
  CreateDirectoryW(dir.c_str(), nullptr);

  std::mt19937 rng(7);
  std::vector<PackNode> files;
  for (int i = 0; i < count; ++i) {
    std::string body(1024 + rng() % (63 * 1024), '\0');
    for (char& c : body) c = static_cast<char>(rng());
    files.push_back(FileNode("file" + std::to_string(i) + ".dat", std::move(body)));
  }
  PackNode root = DirNode("PackageFiles", std::move(files));
  std::wstring container = dir + L"CombineFile.combine";
  std::string bytes = PackedContainer({root});
  if (bytes.empty() || !WriteFileBytes(container, bytes)) return 1;
  CPackageParser parser;
  if (!parser.Extractor().LoadFileList(container)) return 1;

  double times[2] = {};
  for (int round = 0; round < 2; ++round) {
    double start = CounterSeconds();
    for (int i = 0; i < count; ++i) {
      std::wstring source = L"\\PackageFiles\\file" + std::to_wstring(i) + L".dat";
      std::wstring dest = dir + L"out\\file" + std::to_wstring(i) + L".dat";
      int reboot = 0;
      if (!parser.ExtractFile(source.c_str(), dest.c_str(), 0, &reboot)) return 1;
    }
    times[round] = (CounterSeconds() - start) * 1000 / count;
  }
  printf("extract-files: %d files of 1-64 KB: %.2f ms per file onto new destinations, %.2f ms per file replacing "
         "them (target < 5 ms)\n",
         count, times[0], times[1]);
  DeleteDirectoryTree(dir.c_str());
  return 0;
}
