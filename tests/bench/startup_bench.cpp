// Start-up of the demo installer (to the end of loading its configuration
// and texts), as the installer logs it, against copying its container file
// once with CopyFileW in the same prefix. Prints; never judges.
// Arguments: --installer=Z:... --collector=Z:... --container=Z:...
// Run in a prefix set to Windows XP (the log channel needs it under Wine).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/SupportLibrary.h"
#include "win_test_util.h"

using namespace corvane::wintest;

int main(int argc, char** argv) {
  std::wstring installer, collector, container;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--installer=", 0) == 0) installer = FromArgument(argv[i] + 12);
    if (a.rfind("--collector=", 0) == 0) collector = FromArgument(argv[i] + 12);
    if (a.rfind("--container=", 0) == 0) container = FromArgument(argv[i] + 12);
  }
  const int runs = 5;
  std::vector<unsigned> startup;
  for (int r = 0; r < runs; ++r) {
    std::wstring log = TempPath(L"corvane-startup-bench.log");
    DeleteFileW(log.c_str());
    Child child;
    corvane::ScopedHandle connected;
    if (!StartLogCollector(child, collector, log, 300, connected)) {
      printf("startup: the collector did not start\n");
      return 1;
    }
    RunToEnd(installer, L"/SILENT");
    RunToEnd(collector, L"--stop");
    child.Wait(30000);
    for (const std::string& line : Lines(ReadFileBytes(log))) {
      size_t at = line.find("Start-up took ");
      unsigned ms = 0;
      if (at != std::string::npos && sscanf(line.c_str() + at, "Start-up took %u ms.", &ms) == 1) startup.push_back(ms);
    }
    DeleteFileW(log.c_str());
  }
  std::vector<double> copies;
  std::wstring copy = TempPath(L"corvane-startup-bench.copy");
  for (int r = 0; r < runs; ++r) {
    DeleteFileW(copy.c_str());
    double start = CounterSeconds();
    CopyFileW(container.c_str(), copy.c_str(), FALSE);
    copies.push_back(1000.0 * (CounterSeconds() - start));
  }
  DeleteFileW(copy.c_str());
  if (startup.empty()) {
    printf("startup: no \"Start-up took\" line reached the collector\n");
    return 1;
  }
  std::sort(startup.begin(), startup.end());
  std::sort(copies.begin(), copies.end());
  double s = startup[startup.size() / 2], c = copies[copies.size() / 2];
  printf("startup: median of %zu runs: start-up to the end of loading %.0f ms; CopyFileW of the container %.1f ms; "
         "bound 1.5 x copy + 100 ms = %.0f ms (%s)\n",
         startup.size(), s, c, 1.5 * c + 100, s <= 1.5 * c + 100 ? "within" : "above");
  return 0;
}
