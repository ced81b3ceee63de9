// Logger throughput under Wine. Prints figures; never judges them.
//   1. No collector: 10,000 WriteLog calls (target: under 1 s in total).
//   2. With CorvaneLogCollector.exe: records per second that reach its log
//      file (target: at least 2,000), checking that none is lost and that
//      each thread's records keep their order.
// Run in a prefix set to Windows XP, where the channel works under Wine.
// Argument: --collector=Z:/path/CorvaneLogCollector.exe
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "support/SupportLibrary.h"
#include "win_test_util.h"

using namespace corvane::wintest;

int main(int argc, char** argv) {
  std::wstring collector;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind("--collector=", 0) == 0) collector = FromArgument(argv[i] + 12);

  // 1. Without a collector.
  SupportLibraryStartup();
  double start = CounterSeconds();
  for (int i = 0; i < 10000; ++i) WriteLog(1, ".\\Bench", __LINE__, "record %d of the benchmark without a collector", i);
  double elapsed = CounterSeconds() - start;
  SupportLibraryCleanup();
  printf("logger: 10000 WriteLog calls without a collector: %.0f ms in total (target < 1000 ms)\n", elapsed * 1000);

  if (collector.empty()) return 0;

  // 2. With the collector.
  std::wstring log = TempPath(L"corvane-logger-bench.log");
  DeleteFileW(log.c_str());
  Child child;
  corvane::ScopedHandle connected;
  if (!StartLogCollector(child, collector, log, 600, connected)) {
    printf("logger: the collector did not start\n");
    return 1;
  }
  // The client looks for a collector at most every 5000 ms, counted per
  // process: let the failed look of part 1 age out first.
  Sleep(5100);
  const int threads = 2, each = 5000;
  SupportLibraryStartup();
  start = CounterSeconds();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t] {
      for (int i = 0; i < each; ++i) WriteLog(1, ".\\Bench", 100 + t, "thread %d record %d", t, i);
    });
  for (auto& w : workers) w.join();
  SupportLibraryCleanup();  // delivers what is still pending
  elapsed = CounterSeconds() - start;
  RunToEnd(collector, L"--stop");
  child.Wait(30000);

  std::map<int, int> next;
  int total = 0, disorder = 0;
  for (const std::string& line : Lines(ReadFileBytes(log))) {
    size_t at = line.find("thread ");
    int t = -1, i = -1;
    if (at == std::string::npos || sscanf(line.c_str() + at, "thread %d record %d", &t, &i) != 2) continue;
    if (i != next[t]) ++disorder;
    next[t] = i + 1;
    ++total;
  }
  DeleteFileW(log.c_str());
  printf("logger: with the collector, %d of %d records from %d threads reached its log file in %.0f ms: "
         "%.0f records/s (target >= 2000); lost %d, out of order %d\n",
         total, threads * each, threads, elapsed * 1000, total / elapsed, threads * each - total, disorder);
  return 0;
}
