#include "Scenario.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "MachineState.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"
#include "support/SupportLibrary.h"
#include "support/SupportStatus.h"

namespace corvane::probe {
namespace {

// Starts a program; with wait, returns its exit code (or -1 on failure/timeout).
class Process {
 public:
  // directory: the program's current folder; empty: the probe's.
  // shareOutput: the program writes into the probe's own standard output
  // and error (the GUI driver's answers and complaints appear in the log).
  bool Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& directory = L"",
             bool shareOutput = false) {
    std::wstring line = L"\"" + exe + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    HANDLE shared[2] = {nullptr, nullptr};
    if (shareOutput) {
      std::fflush(stdout);
      std::fflush(stderr);
      const DWORD which[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
      for (int i = 0; i < 2; ++i)
        ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(which[i]), ::GetCurrentProcess(), &shared[i], 0, TRUE,
                          DUPLICATE_SAME_ACCESS);
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = shared[0];
      startup.hStdError = shared[1];
    }
    PROCESS_INFORMATION info = {};
    BOOL started = ::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, shareOutput, 0, nullptr,
                                    directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    DWORD error = ::GetLastError();
    for (HANDLE h : shared)
      if (h) ::CloseHandle(h);
    if (!started) {
      ::SetLastError(error);
      return false;
    }
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    return true;
  }
  DWORD id() const { return id_; }
  bool Running() const { return process_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
  bool Wait(DWORD milliseconds, DWORD& code) {
    if (!process_ || ::WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return false;
    return ::GetExitCodeProcess(process_, &code) != FALSE;
  }
  // Ends the process (TerminateProcess, exit code 9) unless it has ended;
  // true when it is gone.
  bool Kill() {
    if (process_ && ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      ::TerminateProcess(process_, 9);
      return ::WaitForSingleObject(process_, 5000) == WAIT_OBJECT_0;
    }
    return true;
  }
  ~Process() {
    Kill();
    if (process_) ::CloseHandle(process_);
  }

 private:
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

// A program and its arguments: a variable name or a path ("quoted" when it
// has blanks), then the rest of the text with %VARIABLES% expanded.
void SplitCommand(const std::wstring& command, std::wstring& program, std::wstring& arguments) {
  if (!command.empty() && command[0] == L'"') {
    size_t end = command.find(L'"', 1);
    program = command.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    arguments = end == std::wstring::npos ? L"" : command.substr(end + 1);
  } else {
    program = command.substr(0, command.find(L' '));
    arguments = command.size() > program.size() ? command.substr(program.size()) : L"";
  }
  size_t a = arguments.find_first_not_of(L" \t");
  arguments = a == std::wstring::npos ? L"" : ExpandEnvironment(arguments.substr(a));
}

// "TEXT => CODE": the text before the arrow and the code after it ("" when
// there is no arrow).
void SplitExpectedCode(const std::wstring& text, std::wstring& before, std::wstring& code) {
  size_t arrow = text.rfind(L"=>");
  before = arrow == std::wstring::npos ? text : text.substr(0, arrow);
  code = arrow == std::wstring::npos ? L"" : text.substr(arrow + 2);
  for (std::wstring* s : {&before, &code}) {
    size_t a = s->find_first_not_of(L" \t"), b = s->find_last_not_of(L" \t");
    *s = a == std::wstring::npos ? L"" : s->substr(a, b - a + 1);
  }
}

// A path given "quoted" or as it stands (blanks allowed either way).
std::wstring Unquote(const std::wstring& text) {
  return text.size() >= 2 && text.front() == L'"' && text.back() == L'"' ? text.substr(1, text.size() - 2) : text;
}

std::vector<std::wstring> WideTokens(const std::wstring& text) {
  std::vector<std::wstring> out;
  for (const std::string& t : SplitTokens(Narrow(text))) out.push_back(Widen(t));
  return out;
}

std::wstring Trim(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t"), b = s.find_last_not_of(L" \t");
  return a == std::wstring::npos ? L"" : s.substr(a, b - a + 1);
}


}  // namespace

int RunScenario(const std::wstring& scenarioPath, const std::map<std::string, std::wstring>& variables) {
  std::string text = ReadFileText(scenarioPath);
  if (text.empty()) {
    std::fprintf(stderr, "scenario: cannot read %s\n", Narrow(scenarioPath).c_str());
    return 2;
  }
  size_t slash = scenarioPath.rfind(L'\\');
  std::wstring folder = slash == std::wstring::npos ? L"." : scenarioPath.substr(0, slash);
  size_t up = folder.rfind(L'\\');
  std::wstring states = (up == std::wstring::npos ? L"." : folder.substr(0, up)) + L"\\states\\";
  auto lookup = [&](const std::wstring& name) {
    auto it = variables.find(Narrow(name));
    return it == variables.end() ? ExpandEnvironment(name) : it->second;
  };
  std::map<std::wstring, std::pair<bool, std::wstring>> savedEnvironment;  // setenv's originals
  std::map<std::wstring, std::unique_ptr<Process>> started;                // "start" by name
  std::map<std::wstring, std::vector<FileTime>> stamps;                     // "stamp" by name
  // Programs the scenario starts find its folder of e2e files here (the GUI
  // driver's scripts, for example).
  ::SetEnvironmentVariableW(L"CORVANE_E2E_DIR", (up == std::wstring::npos ? L"." : folder.substr(0, up)).c_str());
  std::wstring collectLog = ExpandEnvironment(L"%TEMP%\\corvane-scenario-collected.log");
  Process collector;
  bool collecting = false;
  std::wstring workDirectory;  // set by "workdir" for the programs "run" starts

  int failures = 0, number = 0;
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    auto fail = [&](const std::string& why) {
      std::printf("  FAIL (line %d): %s\n", number, why.c_str());
      ++failures;
    };
    std::string why;
    if (!LineApplies(raw, &why)) {
      if (!why.empty()) fail(why);
      continue;
    }
    std::wstring line = Trim(Widen(raw));
    if (line.empty() || line[0] == L'#') continue;
    std::wstring verb = line.substr(0, line.find(L' '));
    std::wstring rest = line.size() > verb.size() ? Trim(line.substr(verb.size())) : L"";
    std::printf("scenario: %s\n", Narrow(line).c_str());
    std::fflush(stdout);

    if (verb == L"expect") {
      std::string expectation = ReadFileText(states + rest + L".state");
      if (expectation.empty()) {
        fail("no state file " + Narrow(states + rest + L".state"));
        continue;
      }
      for (const Difference& d : CheckState(expectation))
        fail("state " + Narrow(rest) + " (line " + std::to_string(d.line) + "): " + d.text);
    } else if (verb == L"run") {
      std::wstring command, expected, program, arguments;
      SplitExpectedCode(rest, command, expected);
      SplitCommand(command, program, arguments);
      Process process;
      DWORD code = 0;
      if (!process.Start(lookup(program), arguments, workDirectory)) {
        fail("cannot start " + Narrow(lookup(program)) + " (error " + std::to_string(::GetLastError()) + ")");
      } else if (!process.Wait(300000, code)) {
        fail(Narrow(program) + " did not end within 300 s");
      } else if (!expected.empty() && std::to_wstring(code) != expected) {
        fail(Narrow(program) + " exited with " + std::to_string(code) + ", expected " + Narrow(expected));
      }
    } else if (verb == L"start") {
      // start NAME PROGRAM ARGS: starts a program and goes on; later steps
      // wait for it or kill it by NAME, and the programs they start find its
      // process id in the environment variable NAME.pid.
      std::wstring name = rest.substr(0, rest.find(L' '));
      std::wstring program, arguments;
      SplitCommand(Trim(rest.substr(name.size())), program, arguments);
      auto process = std::make_unique<Process>();
      if (name.empty() || program.empty() || started.count(name)) {
        fail("malformed or repeated start: " + Narrow(rest));
      } else if (!process->Start(lookup(program), arguments, workDirectory)) {
        fail("cannot start " + Narrow(lookup(program)) + " (error " + std::to_string(::GetLastError()) + ")");
      } else {
        ::SetEnvironmentVariableW((name + L".pid").c_str(), std::to_wstring(process->id()).c_str());
        ::SetEnvironmentVariableW(L"CORVANE_STARTED_PID", std::to_wstring(process->id()).c_str());
        started[name] = std::move(process);
      }
    } else if (verb == L"wait") {
      // wait NAME [SECONDS] [=> CODE]: until the started program ends (300 s
      // unless given), comparing its full exit code.
      std::wstring what, expected;
      SplitExpectedCode(rest, what, expected);
      std::wstring name = what.substr(0, what.find(L' '));
      std::wstring seconds = what.size() > name.size() ? Trim(what.substr(name.size())) : L"300";
      auto it = started.find(name);
      DWORD code = 0;
      if (it == started.end()) {
        fail("no program started as " + Narrow(name));
      } else if (!it->second->Wait(static_cast<DWORD>(std::wcstoul(seconds.c_str(), nullptr, 10)) * 1000, code)) {
        fail(Narrow(name) + " did not end within " + Narrow(seconds) + " s");
      } else {
        if (!expected.empty() && std::to_wstring(code) != expected)
          fail(Narrow(name) + " exited with " + std::to_string(code) + ", expected " + Narrow(expected));
        started.erase(it);
      }
    } else if (verb == L"kill") {
      // kill NAME: TerminateProcess, as when the machine's user ends it.
      auto it = started.find(rest);
      if (it == started.end()) {
        fail("no program started as " + Narrow(rest));
      } else {
        if (!it->second->Kill()) fail("cannot end " + Narrow(rest));
        started.erase(it);
      }
    } else if (verb == L"wait-present") {
      // wait-present SECONDS PATTERN: until a file matches (a program at work
      // has got that far).
      std::wstring seconds = rest.substr(0, rest.find(L' '));
      std::wstring pattern = Unquote(rest.size() > seconds.size() ? Trim(rest.substr(seconds.size())) : L"");
      std::string expectation = "file.present \"" + Narrow(pattern) + "\"\n";
      DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::wcstoul(seconds.c_str(), nullptr, 10)) * 1000;
      std::vector<Difference> left = CheckState(expectation);
      while (!left.empty() && static_cast<LONG>(deadline - ::GetTickCount()) > 0) {
        ::Sleep(100);
        left = CheckState(expectation);
      }
      for (const Difference& d : left) fail(d.text + " after " + Narrow(seconds) + " s");
    } else if (verb == L"reg-set") {
      std::string error = SetRegistryValue(Narrow(line));
      if (!error.empty()) fail(error);
    } else if (verb == L"remove") {
      // remove PATTERN: what a killed program could not clean up. Programs
      // it started may hold those files a little longer (a program of the
      // folder still running, handles closed after the end): tried for 30 s.
      std::string left = RemoveMatching(rest);
      for (int attempt = 0; !left.empty() && attempt < 60; ++attempt) {
        ::Sleep(500);
        left = RemoveMatching(rest);
      }
      if (!left.empty()) fail("cannot remove " + left);
    } else if (verb == L"stamp") {
      // stamp NAME PATTERN...: remembers the files' last-write times.
      std::vector<std::wstring> words = WideTokens(rest);
      std::vector<FileTime>& files = stamps[words.empty() ? L"" : words[0]];
      files.clear();
      for (size_t i = 1; i < words.size(); ++i) {
        std::vector<FileTime> found = FileTimes(words[i]);
        if (found.empty()) fail("no file matches " + Narrow(words[i]));
        files.insert(files.end(), found.begin(), found.end());
      }
    } else if (verb == L"expect-stamp") {
      // expect-stamp NAME same|changed: every remembered file is still there,
      // written no more since (same) or written again (changed).
      std::vector<std::wstring> words = WideTokens(rest);
      auto it = words.size() == 2 ? stamps.find(words[0]) : stamps.end();
      if (it == stamps.end() || (words[1] != L"same" && words[1] != L"changed")) {
        fail("malformed expect-stamp, or no stamp " + Narrow(rest));
        continue;
      }
      const bool wantSame = words[1] == L"same";
      for (const FileTime& before : it->second) {
        std::vector<FileTime> now = FileTimes(before.path);
        if (now.empty())
          fail("file " + Narrow(before.path) + " is gone");
        else if ((now[0].time == before.time) != wantSame)
          fail("file " + Narrow(before.path) + (wantSame ? " was written again" : " was not written again"));
      }
    } else if (verb == L"gui") {
      // gui SCRIPT: the GUI driver (--set gui=PATH) runs a script of the
      // scenario's folder; its answers and complaints go into the output.
      std::wstring script = ExpandEnvironment(rest);
      if (script.size() < 2 || (script[1] != L':' && script[0] != L'\\')) script = folder + L"\\" + script;
      Process driver;
      DWORD code = 0;
      if (!driver.Start(lookup(L"gui"), L"run \"" + script + L"\"", L"", true)) {
        fail("cannot start the GUI driver " + Narrow(lookup(L"gui")) + " (error " + std::to_string(::GetLastError()) + ")");
      } else if (!driver.Wait(300000, code)) {
        fail("the GUI driver did not end within 300 s");
      } else if (code != 0) {
        fail("the GUI driver failed on " + Narrow(rest) + " (exit code " + std::to_string(code) + ")");
      }
    } else if (verb == L"collect" && rest == L"start") {
      ::DeleteFileW(collectLog.c_str());
      if (!collector.Start(lookup(L"collector"), L"--log \"" + collectLog + L"\" --max-seconds 600")) {
        fail("cannot start the log collector");
        continue;
      }
      // Wait until it serves: it sets the channel's connected event.
      std::wstring event = std::wstring(kLoggerSessionName) + kShmConnectedSuffix;
      HANDLE connected = nullptr;
      for (int i = 0; i < 200 && !connected; ++i) {
        if (KyEventOpen(event.c_str(), &connected) != KY_OK) {
          connected = nullptr;
          ::Sleep(50);
        }
      }
      if (!connected || ::WaitForSingleObject(connected, 10000) != WAIT_OBJECT_0) fail("the log collector does not serve");
      if (connected) ::CloseHandle(connected);
      collecting = true;
    } else if (verb == L"collect" && rest == L"stop") {
      Process stop;
      DWORD code = 1;
      if (!stop.Start(lookup(L"collector"), L"--stop") || !stop.Wait(60000, code) || code != 0)
        fail("cannot stop the log collector");
      DWORD ignored = 0;
      collector.Wait(30000, ignored);
      collecting = false;
    } else if (verb == L"copy") {
      // copy SOURCE DESTINATION: SOURCE is a variable or a path; the
      // destination (the rest of the line, blanks allowed) gets its folders.
      std::wstring source = lookup(rest.substr(0, rest.find(L' ')));
      std::wstring target = ExpandEnvironment(Trim(rest.size() > rest.find(L' ') ? rest.substr(rest.find(L' ')) : L""));
      for (size_t at = target.find(L'\\', 3); at != std::wstring::npos; at = target.find(L'\\', at + 1))
        ::CreateDirectoryW(target.substr(0, at).c_str(), nullptr);
      if (target.empty() || !::CopyFileW(source.c_str(), target.c_str(), FALSE))
        fail("cannot copy " + Narrow(source) + " to " + Narrow(target) + " (error " + std::to_string(::GetLastError()) + ")");
    } else if (verb == L"copy-as") {
      // copy-as SOURCE FOLDER NAME...: SOURCE copied into FOLDER (no blanks)
      // once under each NAME, e.g. one DLL planted under many names.
      std::wistringstream words(rest);
      std::wstring source, folder, name;
      words >> source >> folder;
      source = lookup(source);
      folder = ExpandEnvironment(folder);
      ::CreateDirectoryW(folder.c_str(), nullptr);
      while (words >> name) {
        std::wstring target = folder + L"\\" + name;
        if (!::CopyFileW(source.c_str(), target.c_str(), FALSE))
          fail("cannot copy " + Narrow(source) + " to " + Narrow(target) + " (error " + std::to_string(::GetLastError()) + ")");
      }
    } else if (verb == L"rename") {
      // rename SOURCE DESTINATION [=> refused]: what the owner of the folder
      // may do to a file in it (rename a running program, for example);
      // with "=> refused" the rename must fail (a program holds the file).
      std::wstring what, expected;
      SplitExpectedCode(rest, what, expected);
      std::vector<std::wstring> words = WideTokens(what);
      if (words.size() != 2 || (!expected.empty() && expected != L"refused")) {
        fail("malformed rename: " + Narrow(rest));
        continue;
      }
      const std::wstring from = ExpandEnvironment(words[0]), to = ExpandEnvironment(words[1]);
      const BOOL renamed = ::MoveFileW(from.c_str(), to.c_str());
      const DWORD error = ::GetLastError();
      if (expected.empty() && !renamed)
        fail("cannot rename " + Narrow(from) + " (error " + std::to_string(error) + ")");
      if (!expected.empty() && renamed) fail("renamed " + Narrow(from) + ", which a program should hold");
    } else if (verb == L"workdir") {
      // workdir FOLDER: the current folder of the programs later "run" steps
      // start (as when a user opens a program from that folder); "workdir"
      // alone: the probe's own again.
      workDirectory = ExpandEnvironment(rest);
    } else if (verb == L"setenv") {
      // setenv NAME VALUE: for the programs that later steps start.
      std::wstring name = rest.substr(0, rest.find(L' '));
      std::wstring value = rest.size() > name.size() ? ExpandEnvironment(Trim(rest.substr(name.size()))) : L"";
      if (!savedEnvironment.count(name)) {
        wchar_t original[32767];
        DWORD n = ::GetEnvironmentVariableW(name.c_str(), original, 32767);
        savedEnvironment[name] = {n > 0 && n < 32767, n > 0 && n < 32767 ? std::wstring(original, n) : L""};
      }
      if (!::SetEnvironmentVariableW(name.c_str(), value.c_str())) fail("cannot set " + Narrow(name));
    } else if (verb == L"restoreenv") {
      for (const auto& [name, original] : savedEnvironment)
        ::SetEnvironmentVariableW(name.c_str(), original.first ? original.second.c_str() : nullptr);
      savedEnvironment.clear();
    } else if (verb == L"wait-absent") {
      // wait-absent SECONDS PATTERN: until no file or directory matches
      // (programs that end by deleting themselves finish after the step that
      // started them).
      std::wstring seconds = rest.substr(0, rest.find(L' '));
      std::wstring pattern = Unquote(rest.size() > seconds.size() ? Trim(rest.substr(seconds.size())) : L"");
      std::string expectation = "file.absent \"" + Narrow(pattern) + "\"\ndir.absent \"" + Narrow(pattern) + "\"\n";
      DWORD deadline = ::GetTickCount() + static_cast<DWORD>(std::wcstoul(seconds.c_str(), nullptr, 10)) * 1000;
      std::vector<Difference> left = CheckState(expectation);
      while (!left.empty() && static_cast<LONG>(deadline - ::GetTickCount()) > 0) {
        ::Sleep(200);
        left = CheckState(expectation);
      }
      for (const Difference& d : left) fail(d.text + " after " + Narrow(seconds) + " s");
    } else if (verb == L"show-log") {
      std::printf("%s", ReadFileText(collectLog).c_str());
    } else if (verb == L"expect-log") {
      std::string log = ReadFileText(collectLog);
      if (log.find(Narrow(rest)) == std::string::npos) fail("the collected log lacks: " + Narrow(rest));
    } else {
      fail("unknown step " + Narrow(verb));
    }
  }
  for (auto& [program, process] : started)
    if (process->Running()) {
      std::printf("  FAIL: %s still runs at the end (stopped)\n", Narrow(program).c_str());
      ++failures;
    }
  started.clear();
  if (collecting) collector.Kill();
  ::DeleteFileW(collectLog.c_str());
  std::printf("scenario: %s, %d failure(s)\n", failures ? "FAILED" : "passed", failures);
  return failures ? 1 : 0;
}

}  // namespace corvane::probe
