// Extraction throughput under Wine: CExtractFiles::Extract of a 12 MB file
// against CopyFileW of the same file in the same prefix. Prints the figures
// and their ratio; it never judges them.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/container_format.h"
#include "package/ExtractFiles.h"
#include "packed_container.h"
#include "win_test_util.h"

using namespace corvane::container;
using corvane::testing::DirNode;
using corvane::testing::FileNode;
using corvane::testing::PackedContainer;
using corvane::wintest::CounterSeconds;
using corvane::wintest::WriteFileBytes;

namespace {

double Seconds(const std::function<bool()>& work, bool* ok) {
  double start = CounterSeconds();
  *ok = work() && *ok;
  return CounterSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t size = 12 * 1024 * 1024;
  const int runs = argc > 1 ? atoi(argv[1]) : 7;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"corvane-extract-bench\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  std::wstring source = dir + L"source.bin", container = dir + L"CombineFile.combine";

  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 2654435761u >> 13);
  if (!WriteFileBytes(source, body)) return 1;
  {
    std::string bytes = PackedContainer({DirNode("PackageFiles", {FileNode("big.bin", body)})});
    if (bytes.empty() || !WriteFileBytes(container, bytes)) return 1;
  }

  CExtractFiles files;
  if (!files.LoadFileList(container)) return 1;
  std::vector<double> extract, copy;
  bool ok = true;
  for (int r = 0; r < runs; ++r) {  // alternate, so both see the same machine
    std::wstring a = dir + L"extracted.bin", b = dir + L"copied.bin";
    DeleteFileW(a.c_str());
    DeleteFileW(b.c_str());
    extract.push_back(Seconds([&] { return files.Extract(L"\\PackageFiles\\big.bin", a); }, &ok));
    copy.push_back(Seconds([&] { return CopyFileW(source.c_str(), b.c_str(), FALSE) != FALSE; }, &ok));
  }
  std::sort(extract.begin(), extract.end());
  std::sort(copy.begin(), copy.end());
  double me = extract[extract.size() / 2], mc = copy[copy.size() / 2];
  double mb = size / (1024.0 * 1024.0);
  printf("extract: 12 MB file, median of %d runs: Extract %.1f ms (%.0f MB/s), CopyFileW %.1f ms (%.0f MB/s), "
         "Extract/CopyFileW throughput ratio %.2f (target >= 0.80)%s\n",
         runs, me * 1000, mb / me, mc * 1000, mb / mc, mc / me, ok ? "" : " [a run FAILED]");
  DeleteFileW((dir + L"extracted.bin").c_str());
  DeleteFileW((dir + L"copied.bin").c_str());
  DeleteFileW(source.c_str());
  DeleteFileW(container.c_str());
  RemoveDirectoryW(dir.c_str());
  return ok ? 0 : 1;
}
