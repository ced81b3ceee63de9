// corvane-probe: reads the machine's state for end-to-end tests.
//   corvane-probe check STATE-FILE
//   corvane-probe run SCENARIO [--set NAME=PATH]...
// Exit codes: 0 the machine matches, 1 differences (each printed), 2 usage.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "MachineState.h"
#include "Scenario.h"

using namespace corvane::probe;

namespace {
// CMake hands over paths with forward slashes.
std::wstring WindowsPath(std::wstring path) {
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring(argv[1]) == L"check") {
    std::string expectation = ReadFileText(WindowsPath(argv[2]));
    if (expectation.empty()) {
      std::fprintf(stderr, "corvane-probe: cannot read %s\n", Narrow(argv[2]).c_str());
      return 2;
    }
    auto diffs = CheckState(expectation);
    for (const Difference& d : diffs) std::printf("line %d: %s\n", d.line, d.text.c_str());
    std::printf("%s\n", diffs.empty() ? "the machine matches" : "the machine differs");
    return diffs.empty() ? 0 : 1;
  }
  if (argc >= 3 && std::wstring(argv[1]) == L"run") {
    std::map<std::string, std::wstring> variables;
    for (int i = 3; i + 1 < argc; i += 2) {
      if (std::wstring(argv[i]) != L"--set") return 2;
      std::wstring pair = argv[i + 1];
      size_t eq = pair.find(L'=');
      if (eq == std::wstring::npos) return 2;
      variables[Narrow(pair.substr(0, eq))] = WindowsPath(pair.substr(eq + 1));
    }
    return RunScenario(WindowsPath(argv[2]), variables);
  }
  std::fprintf(stderr, "usage: corvane-probe check STATE-FILE | run SCENARIO [--set NAME=PATH]...\n");
  return 2;
}
