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

using namespace corvane::container;

namespace {
double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / f.QuadPart;
}
}  // namespace

int main() {
  const int count = 200;
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring dir = std::wstring(tmp) + L"corvane-extract-files-bench\\";
  CreateDirectoryW(dir.c_str(), nullptr);

  std::mt19937 rng(7);
  PackNode root;
  root.name = "PackageFiles";
  root.is_directory = true;
  for (int i = 0; i < count; ++i) {
    std::string body(1024 + rng() % (63 * 1024), '\0');
    for (char& c : body) c = static_cast<char>(rng());
    PackNode file;
    file.name = "file" + std::to_string(i) + ".dat";
    file.size = body.size();
    file.write_body = [body](const std::function<bool(const void*, size_t)>& sink) {
      return sink(body.data(), body.size());
    };
    root.children.push_back(std::move(file));
  }
  std::wstring container = dir + L"CombineFile.combine";
  {
    struct Sink : ByteSink {
      HANDLE h;
      bool Write(const void* d, size_t n) override {
        DWORD w = 0;
        return WriteFile(h, d, static_cast<DWORD>(n), &w, nullptr) && w == n;
      }
    } sink;
    sink.h = CreateFileW(container.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    bool ok = WriteContainer({root}, sink);
    CloseHandle(sink.h);
    if (!ok) return 1;
  }
  CPackageParser parser;
  if (!parser.Extractor().LoadFileList(container)) return 1;

  double times[2] = {};
  for (int round = 0; round < 2; ++round) {
    double start = Now();
    for (int i = 0; i < count; ++i) {
      std::wstring source = L"\\PackageFiles\\file" + std::to_wstring(i) + L".dat";
      std::wstring dest = dir + L"out\\file" + std::to_wstring(i) + L".dat";
      int reboot = 0;
      if (!parser.ExtractFile(source.c_str(), dest.c_str(), 0, &reboot)) return 1;
    }
    times[round] = (Now() - start) * 1000 / count;
  }
  printf("extract-files: %d files of 1-64 KB: %.2f ms per file onto new destinations, %.2f ms per file replacing "
         "them (target < 5 ms)\n",
         count, times[0], times[1]);
  DeleteDirectoryTree(dir.c_str());
  return 0;
}
