// The Windows side of the install benchmark (tests/bench/install/run.sh):
// times one program from its start to its end, as a person or a software
// distribution tool starting it would wait for it.
//
//   corvane_bench_runner time RESULT [--settle=MS] [--collector=EXE --log=FILE] PROGRAM [ARGUMENTS...]
//   corvane_bench_runner copy SOURCE-FOLDER TARGET-FOLDER
//   corvane_bench_runner noop
//
// time: first starts itself once ("noop") and waits --settle milliseconds
// (default 2000), so that the prefix's own start-up (services, devices) is
// over before the clock runs; with --collector it starts the log collector
// writing FILE and waits until it serves the installer's session. Then it
// starts PROGRAM with the ARGUMENTS, waits for it and writes one line to
// RESULT:
//   wall_ms=12345.6 exit=0 start=2026-12-13 15:05:57.123 end=2026-12-13 15:06:09.468
// (start and end in local time, as the log collector writes its records'
// times, so that a profile can put the two side by side). A collector is
// stopped afterwards.
// copy: copies every file of SOURCE-FOLDER's tree with CopyFileW into
// TARGET-FOLDER (folders made as needed): the baseline of the benchmark.
// Exit codes: 0 done, 1 failure (message on standard error), 2 usage.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "win_test_util.h"

using namespace corvane::wintest;

namespace {

// Paths arrive in their Windows form (C:\..., Z:\...).
std::wstring Wide(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n - 1 : 0, L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  return out;
}

std::string LocalTime(const FILETIME& utc) {
  FILETIME local;
  SYSTEMTIME t;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return "?";
  char text[64];
  snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
           t.wSecond, t.wMilliseconds);
  return text;
}

bool CopyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = CopyTree(from + L"\\" + name, to + L"\\" + name) && ok;
    } else if (!CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE)) {
      fprintf(stderr, "corvane_bench_runner: CopyFileW failed with %lu\n", GetLastError());
      ok = false;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return ok;
}

int Time(int argc, char** argv) {
  std::wstring result = Wide(argv[2]), collector, log;
  DWORD settle = 2000;
  int at = 3;
  for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
    std::string a = argv[at];
    if (a.rfind("--settle=", 0) == 0) settle = static_cast<DWORD>(atoi(a.c_str() + 9));
    else if (a.rfind("--collector=", 0) == 0) collector = Wide(argv[at] + 12);
    else if (a.rfind("--log=", 0) == 0) log = Wide(argv[at] + 6);
    else return 2;
  }
  if (at >= argc || collector.empty() != log.empty()) return 2;
  std::wstring program = Wide(argv[at]), arguments;
  for (int i = at + 1; i < argc; ++i) {
    std::wstring argument = Wide(argv[i]);
    if (argument.find(L' ') != std::wstring::npos) argument = L"\"" + argument + L"\"";
    arguments += (arguments.empty() ? L"" : L" ") + argument;
  }

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  RunToEnd(self, L"noop");
  Sleep(settle);

  Child logger;
  corvane::ScopedHandle serving;
  if (!collector.empty() && !StartLogCollector(logger, collector, log, 600, serving)) {
    fprintf(stderr, "corvane_bench_runner: the log collector did not start\n");
    return 1;
  }

  Child child;
  FILETIME start, end;
  GetSystemTimeAsFileTime(&start);
  double begin = CounterSeconds();
  if (!child.Start(program, arguments)) {
    fprintf(stderr, "corvane_bench_runner: cannot start the program (%lu)\n", GetLastError());
    return 1;
  }
  long code = child.Wait(600000);
  double seconds = CounterSeconds() - begin;
  GetSystemTimeAsFileTime(&end);

  if (!collector.empty()) {
    RunToEnd(collector, L"--stop");
    logger.Wait(30000);
  }
  char line[256];
  snprintf(line, sizeof line, "wall_ms=%.1f exit=%ld start=%s end=%s\n", seconds * 1000, code,
           LocalTime(start).c_str(), LocalTime(end).c_str());
  if (!WriteFileBytes(result, line)) {
    fprintf(stderr, "corvane_bench_runner: cannot write the result\n");
    return 1;
  }
  return code == -1 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "noop") == 0) return 0;
  if (argc >= 4 && strcmp(argv[1], "time") == 0) return Time(argc, argv);
  if (argc == 4 && strcmp(argv[1], "copy") == 0) return CopyTree(Wide(argv[2]), Wide(argv[3])) ? 0 : 1;
  fputs("usage: corvane_bench_runner time RESULT [--settle=MS] [--collector=EXE --log=FILE] PROGRAM [ARGUMENTS...]\n"
        "       corvane_bench_runner copy SOURCE-FOLDER TARGET-FOLDER\n",
        stderr);
  return 2;
}
