// Lists a container of 20,000 files in 200 directories, read from a file,
// and prints how long that takes. It measures; it does not judge.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <algorithm>

#include "core/container_format.h"
#include "packed_container.h"
#include "saved_bytes.h"
#include "core/stdio_source.h"

using namespace corvane::container;

int main(int argc, char** argv) {
  const int dirs = 200, per_dir = 100, runs = argc > 1 ? std::atoi(argv[1]) : 20;
  PackNode root;
  root.name = "PackageFiles";
  root.is_directory = true;
  for (int d = 0; d < dirs; ++d) {
    PackNode dir;
    dir.name = "dir" + std::to_string(d);
    dir.is_directory = true;
    for (int f = 0; f < per_dir; ++f) {
      PackNode file;
      file.name = "file_" + std::to_string(f) + ".dll";
      file.size = 64;
      file.write_body = [](const std::function<bool(const void*, size_t)>& sink) {
        static const char body[64] = {};
        return sink(body, sizeof body);
      };
      dir.children.push_back(std::move(file));
    }
    root.children.push_back(std::move(dir));
  }
  std::filesystem::path path = std::filesystem::temp_directory_path() / "corvane-list-bench.combine";
  {
    const std::string bytes = corvane::testing::PackedContainer({root});
    if (bytes.empty() || !corvane::testing::SaveBytes(path.string(), bytes.data(), bytes.size())) return 1;
  }

  std::vector<double> times;
  size_t files = 0;
  for (int r = 0; r < runs; ++r) {
    auto start = std::chrono::steady_clock::now();
    StdioSource file;
    if (!file.Open(path)) return 1;
    BlockCachedSource source(file);
    files = 0;
    if (!ReadFileList(source, [&](const Entry& e) { files += !e.is_directory; })) return 1;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("list: %zu files in %d directories, %lld bytes; median %.2f ms, best %.2f ms over %d runs (target < 50 ms)\n",
              files, dirs, static_cast<long long>(std::filesystem::file_size(path)), times[times.size() / 2], times[0],
              runs);
  std::filesystem::remove(path);
  return 0;
}
