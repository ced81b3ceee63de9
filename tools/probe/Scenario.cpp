#include "Scenario.h"

#include <windows.h>
#include <softpub.h>
#include <tlhelp32.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "base/Status.h"
#include "MachineState.h"
#include "Snapshot.h"
#include "channel_server.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"
#include "support/SupportLibrary.h"

namespace corvane::probe {
namespace {

// Ends a process and every process it started, and theirs ("End process
// tree"): the tree is read first, then ended from the top, so that none of
// them starts another in between.
void EndProcessTree(DWORD root) {
  std::vector<DWORD> tree{root};
  std::vector<PROCESSENTRY32W> all;
  HANDLE listing = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (listing != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(listing, &entry); more; more = ::Process32NextW(listing, &entry))
      all.push_back(entry);
    ::CloseHandle(listing);
  }
  for (size_t i = 0; i < tree.size(); ++i)
    for (const PROCESSENTRY32W& e : all)
      if (e.th32ParentProcessID == tree[i] && e.th32ProcessID != root &&
          std::find(tree.begin(), tree.end(), e.th32ProcessID) == tree.end())
        tree.push_back(e.th32ProcessID);
  for (DWORD id : tree) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
    if (!process) continue;
    ::TerminateProcess(process, 9);
    ::WaitForSingleObject(process, 5000);
    ::CloseHandle(process);
  }
}

std::string KillAtRecord(const std::wstring& program, const std::wstring& arguments, const std::wstring& directory,
                         const std::string& wanted, DWORD milliseconds);

// Starts a program; with wait, returns its exit code (or -1 on failure/timeout).
class Process {
 public:
  // directory: the program's current folder; empty: the probe's.
  // shareOutput: the program writes into the probe's own standard output
  // and error (the GUI driver's answers and complaints appear in the log).
  // token: the program runs with it (CreateProcessAsUserW); null: the
  // probe's own.
  bool Start(const std::wstring& exe, const std::wstring& arguments, const std::wstring& directory = L"",
             bool shareOutput = false, HANDLE token = nullptr) {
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
    const wchar_t* folder = directory.empty() ? nullptr : directory.c_str();
    BOOL started = token ? ::CreateProcessAsUserW(token, exe.c_str(), buffer.data(), nullptr, nullptr, shareOutput, 0,
                                                  nullptr, folder, &startup, &info)
                         : ::CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, shareOutput, 0, nullptr,
                                            folder, &startup, &info);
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

// The probe's token with the Administrators group for deny only, as Windows
// gives a program that a member of Administrators starts without elevation:
// the program is no administrator. Null when it cannot be made.
HANDLE UnelevatedToken() {
  HANDLE own = nullptr, restricted = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY, &own))
    return nullptr;
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  SID_AND_ATTRIBUTES disabled = {administrators, 0};
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
      !::CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted))
    restricted = nullptr;
  ::CloseHandle(own);
  return restricted;
}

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

// "PATH REST" or "\"PATH WITH BLANKS\" REST": the path (%VARIABLES% expanded)
// and the rest of the text.
void SplitPath(const std::wstring& text, std::wstring& path, std::wstring& rest) {
  size_t end = 0;
  if (!text.empty() && text[0] == L'"') {
    end = text.find(L'"', 1);
    path = text.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    end = end == std::wstring::npos ? text.size() : end + 1;
  } else {
    end = text.find(L' ');
    if (end == std::wstring::npos) end = text.size();
    path = text.substr(0, end);
  }
  path = ExpandEnvironment(path);
  rest = Trim(text.substr(end));
}

// The lines of a text (CR LF or LF), without their ends.
std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Bytes in the ANSI code page (what the log collector writes) as UTF-8.
std::string AnsiToUtf8(const std::string& text) {
  if (text.empty()) return text;
  int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return Narrow(wide);
}

// The process id of a log line ("... pid=1234 tid=..."); 0 when it has none.
unsigned long LinePid(const std::string& line) {
  size_t at = line.find(" pid=");
  return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + 5, nullptr, 10);
}

// A "/LOG=" file against the records the collector received in the same
// run: for every process that wrote the file, the same lines in the same
// order. Returns the differences.
std::vector<std::string> CompareLogFile(const std::vector<std::string>& file,
                                        const std::vector<std::string>& collected) {
  std::vector<std::string> problems;
  std::map<unsigned long, std::vector<std::string>> fromFile, fromCollector;
  for (const std::string& line : file) fromFile[LinePid(line)].push_back(line);
  for (const std::string& line : collected) fromCollector[LinePid(line)].push_back(line);
  if (file.empty()) problems.push_back("the log file is empty");
  if (fromFile.count(0)) problems.push_back("the log file has a line that is no record: " + fromFile[0].front());
  for (const auto& [pid, lines] : fromFile) {
    if (pid == 0) continue;
    const std::vector<std::string>& other = fromCollector[pid];
    for (size_t i = 0; i < lines.size() || i < other.size(); ++i) {
      if (i < lines.size() && i < other.size() && lines[i] == other[i]) continue;
      problems.push_back("process " + std::to_string(pid) + ", record " + std::to_string(i + 1) + ": the log file has \"" +
                         (i < lines.size() ? lines[i] : "(nothing)") + "\", the collector \"" +
                         (i < other.size() ? other[i] : "(nothing)") + "\"");
      break;
    }
  }
  return problems;
}

// WinVerifyTrust's Authenticode check (WINTRUST_ACTION_GENERIC_VERIFY_V2) of
// a file, without user interface or revocation checks.
LONG VerifyTrust(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

// Adds a certificate file (DER or PEM) to a system store of the machine;
// empty on success, else why not.
std::string AddCertificate(const std::wstring& storeName, const std::wstring& path) {
  std::string bytes = ReadFileText(path);
  if (bytes.empty()) return "cannot read " + Narrow(path);
  std::vector<BYTE> der(bytes.begin(), bytes.end());
  if (bytes.find("-----BEGIN") != std::string::npos) {
    DWORD size = 0;
    if (!::CryptStringToBinaryA(bytes.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
      return "not a certificate: " + Narrow(path);
    der.assign(size, 0);
    ::CryptStringToBinaryA(bytes.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
    der.resize(size);
  }
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, storeName.c_str());
  if (!store) return "cannot open the machine's store " + Narrow(storeName);
  BOOL added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                                  nullptr);
  DWORD error = ::GetLastError();
  ::CertCloseStore(store, 0);
  return added ? "" : "cannot add " + Narrow(path) + " to " + Narrow(storeName) + " (error " + std::to_string(error) + ")";
}


// The desktop's shell, as every user's session has one: a hidden window of
// the probe registered as the shell window (SetShellWindow), on a thread of
// its own that answers its messages. The installer starts the programs that
// act for the desktop's user (the manager tool, the bank's page) with the
// token of the shell window's process, and without a shell not at all.
// "shell off" in a scenario takes it away.
class DesktopShell {
 public:
  DesktopShell() {
    ready_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = ::CreateThread(nullptr, 0, &DesktopShell::Run, this, 0, &threadId_);
    if (thread_) ::WaitForSingleObject(ready_, 30000);
  }
  ~DesktopShell() { Stop(); }
  bool Registered() const { return registered_; }
  void Stop() {
    if (!thread_) return;
    ::PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    ::WaitForSingleObject(thread_, 10000);
    ::CloseHandle(thread_);
    thread_ = nullptr;
    registered_ = false;
  }

 private:
  static DWORD WINAPI Run(void* self) {
    auto* shell = static_cast<DesktopShell*>(self);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ::DefWindowProcW;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"CorvaneProbeDesktopShell";
    ::RegisterClassW(&windowClass);
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"Corvane probe's desktop shell", WS_POPUP, 0, 0, 1,
                                    1, nullptr, nullptr, windowClass.hInstance, nullptr);
    using SetShellWindowFn = BOOL(WINAPI*)(HWND);
    auto setShell = reinterpret_cast<SetShellWindowFn>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SetShellWindow")));
    shell->registered_ = window && setShell && setShell(window);
    MSG message;
    ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists before "ready"
    ::SetEvent(shell->ready_);
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) ::DispatchMessageW(&message);
    if (window) ::DestroyWindow(window);
    return 0;
  }
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  bool registered_ = false;
};

std::string KillAtRecord(const std::wstring& program, const std::wstring& arguments, const std::wstring& directory,
                         const std::string& wanted, DWORD milliseconds) {
  logcollect::ChannelServer channel;
  if (const uint32_t status = channel.Open(kLoggerSessionName))
    return "cannot serve the log channel (status " + std::to_string(status) + ")";
  ScopedHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Process process;
  std::atomic<DWORD> started{0};
  std::atomic<bool> killed{false};
  std::thread serving([&] {
    channel.Serve(stop.Get(), INFINITE, false,
                  [&](const std::vector<logrec::Record>& records, const std::string&) {
                    for (const logrec::Record& record : records) {
                      if (killed || record.text.find(wanted) == std::string::npos) continue;
                      killed = true;  // before the program's end can be seen
                      // The writer waits for this request's answer: ended
                      // before it gets one.
                      if (HANDLE writer = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, record.process)) {
                        ::TerminateProcess(writer, 9);
                        ::WaitForSingleObject(writer, 5000);
                        ::CloseHandle(writer);
                      }
                      if (started) EndProcessTree(started);
                      ::SetEvent(stop.Get());
                    }
                  });
  });
  std::string outcome;
  if (!process.Start(program, arguments, directory, false)) {
    outcome = "cannot start " + Narrow(program) + " (error " + std::to_string(::GetLastError()) + ")";
  } else {
    started = process.id();
    DWORD code = 0;
    const bool ended = process.Wait(milliseconds, code);
    if (!killed) {
      outcome = ended ? Narrow(program) + " ended (" + std::to_string(code) + ") before it logged: " + wanted
                      : Narrow(program) + " did not log within " + std::to_string(milliseconds / 1000) + " s: " + wanted;
      EndProcessTree(process.id());
    }
  }
  ::SetEvent(stop.Get());
  serving.join();
  process.Kill();
  return outcome;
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
  std::map<std::wstring, std::vector<std::string>> snapshots;               // "snapshot" by name
  // Programs the scenario starts find its folder of e2e files here (the GUI
  // driver's scripts, for example).
  ::SetEnvironmentVariableW(L"CORVANE_E2E_DIR", (up == std::wstring::npos ? L"." : folder.substr(0, up)).c_str());
  std::wstring collectLog = ExpandEnvironment(L"%TEMP%\\corvane-scenario-collected.log");
  Process collector;
  bool collecting = false;
  std::wstring workDirectory;  // set by "workdir" for the programs "run" starts
  DesktopShell shell;
  if (!shell.Registered()) std::printf("scenario: no desktop shell window could be set\n");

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

    if (verb == L"shell" && rest == L"off") {
      // shell off: the desktop has no shell window from here on.
      shell.Stop();
    } else if (verb == L"expect") {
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
        // What went wrong, as far as the log collected so far tells it.
        if (collecting) {
          std::istringstream lines(ReadFileText(collectLog));
          for (std::string line; std::getline(lines, line);)
            if (line.find("failed") != std::string::npos || line.find("did not succeed") != std::string::npos ||
                line.find("Rollback()") != std::string::npos)
              std::printf("    log: %s\n", line.c_str());
        }
      }
    } else if (verb == L"start" || verb == L"start-unelevated") {
      // start NAME PROGRAM ARGS: starts a program and goes on; later steps
      // wait for it or kill it by NAME, and the programs they start find its
      // process id in the environment variable NAME.pid. start-unelevated:
      // the same without administrator rights (UnelevatedToken).
      std::wstring name = rest.substr(0, rest.find(L' '));
      std::wstring program, arguments;
      SplitCommand(Trim(rest.substr(name.size())), program, arguments);
      auto process = std::make_unique<Process>();
      HANDLE token = verb == L"start-unelevated" ? UnelevatedToken() : nullptr;
      if (name.empty() || program.empty() || started.count(name)) {
        fail("malformed or repeated start: " + Narrow(rest));
      } else if (verb == L"start-unelevated" && !token) {
        fail("cannot make a token without administrator rights (error " + std::to_string(::GetLastError()) + ")");
      } else if (!process->Start(lookup(program), arguments, workDirectory, false, token)) {
        fail("cannot start " + Narrow(lookup(program)) + " (error " + std::to_string(::GetLastError()) + ")");
      } else {
        ::SetEnvironmentVariableW((name + L".pid").c_str(), std::to_wstring(process->id()).c_str());
        ::SetEnvironmentVariableW(L"CORVANE_STARTED_PID", std::to_wstring(process->id()).c_str());
        started[name] = std::move(process);
      }
      if (token) ::CloseHandle(token);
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
    } else if (verb == L"kill-at") {
      // kill-at SECONDS "TEXT" PROGRAM ARGS: starts the program while the
      // probe serves the log channel itself, and ends the program the
      // moment it logs a record holding TEXT, before the record is
      // answered (the writer waits for the answer): a power cut exactly
      // there. The process that sent the record goes first, then the
      // program with every program it started. Fails when the program ends
      // on its own first or SECONDS pass.
      std::wstring seconds = rest.substr(0, rest.find(L' '));
      std::wstring after = Trim(rest.substr(seconds.size()));
      const size_t close = after.size() > 1 && after[0] == L'"' ? after.find(L'"', 1) : std::wstring::npos;
      std::wstring program, arguments;
      if (close != std::wstring::npos) SplitCommand(Trim(after.substr(close + 1)), program, arguments);
      if (close == std::wstring::npos || program.empty()) {
        fail("malformed kill-at: " + Narrow(rest));
        continue;
      }
      const std::string wanted = Narrow(after.substr(1, close - 1));
      const DWORD limit = static_cast<DWORD>(std::wcstoul(seconds.c_str(), nullptr, 10)) * 1000;
      std::string outcome = KillAtRecord(lookup(program), arguments, workDirectory, wanted, limit);
      if (!outcome.empty()) fail(outcome);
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
    } else if (verb == L"snapshot") {
      // snapshot NAME: remembers the part of the machine a product may
      // change (Snapshot.h).
      snapshots[rest] = TakeSnapshot(ProductScope());
    } else if (verb == L"expect-snapshot") {
      // expect-snapshot NAME [except PATH...]: the machine is as it was at
      // "snapshot NAME", but for the keys, values, files and folders at a
      // PATH (lower case; "PATH\*" for everything under it, e.g.
      // hklm\software\microsoft\systemcertificates\*).
      std::vector<std::wstring> words = WideTokens(rest);
      auto it = words.empty() ? snapshots.end() : snapshots.find(words[0]);
      std::vector<std::string> ignored;
      for (size_t i = 2; i < words.size(); ++i) ignored.push_back(Narrow(words[i]));
      if (it == snapshots.end() || (words.size() > 1 && words[1] != L"except")) {
        fail("malformed expect-snapshot, or no snapshot " + Narrow(rest));
        continue;
      }
      const std::vector<std::string> changes = CompareSnapshots(it->second, TakeSnapshot(ProductScope()), ignored);
      if (!changes.empty()) {
        std::string shown;
        for (size_t i = 0; i < changes.size() && i < 400; ++i) shown += "\n    " + changes[i];
        if (changes.size() > 400) shown += "\n    ... " + std::to_string(changes.size() - 400) + " more";
        fail("the machine differs from snapshot " + Narrow(words[0]) + ":" + shown);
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
    } else if (verb == L"mkdir") {
      // mkdir FOLDER: a folder (and the folders above it) for later steps.
      std::wstring folder, ignored;
      SplitPath(rest, folder, ignored);
      for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        ::CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
      if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        fail("cannot make the folder " + Narrow(folder) + " (error " + std::to_string(::GetLastError()) + ")");
    } else if (verb == L"cert-add") {
      // cert-add STORE FILE: a certificate into a system store of the machine
      // (the test root of the installer's signature into ROOT).
      std::wstring store = rest.substr(0, rest.find(L' ')), file, ignored;
      SplitPath(Trim(rest.substr(store.size())), file, ignored);
      std::string error = AddCertificate(store, lookup(file));
      if (!error.empty()) fail(error);
    } else if (verb == L"expect-trust") {
      // expect-trust PATH => RESULT: WinVerifyTrust's answer for the file's
      // Authenticode signature, 0 (trusted) or an HRESULT in hexadecimal.
      std::wstring what, expected, path, ignored;
      SplitExpectedCode(rest, what, expected);
      SplitPath(what, path, ignored);
      path = lookup(path);
      const unsigned long want = std::wcstoul(expected.c_str(), nullptr, 16);
      const unsigned long got = static_cast<unsigned long>(VerifyTrust(path));
      char shown[16];
      std::snprintf(shown, sizeof shown, "0x%08lX", got);
      if (expected.empty() || got != want)
        fail("WinVerifyTrust(" + Narrow(path) + ") gave " + shown + ", expected " + Narrow(expected));
    } else if (verb == L"compare-log-file") {
      // compare-log-file FILE: a "/LOG=" file holds, for every process that
      // wrote it, exactly the lines the collector received from that process.
      std::wstring file, ignored;
      SplitPath(rest, file, ignored);
      std::vector<std::string> collected;
      for (const std::string& line : TextLines(ReadFileText(collectLog))) collected.push_back(AnsiToUtf8(line));
      for (const std::string& problem : CompareLogFile(TextLines(ReadFileText(file)), collected)) fail(problem);
    } else if (verb == L"expect-log-file" || verb == L"expect-log-file-end") {
      // expect-log-file FILE TEXT: a line of the file holds TEXT;
      // expect-log-file-end FILE TEXT: its last line does.
      std::wstring file, wanted;
      SplitPath(rest, file, wanted);
      std::vector<std::string> lines = TextLines(ReadFileText(file));
      const std::string text = Narrow(wanted);
      bool found = false;
      if (verb == L"expect-log-file-end") {
        found = !lines.empty() && lines.back().find(text) != std::string::npos;
      } else {
        for (const std::string& line : lines) found = found || line.find(text) != std::string::npos;
      }
      if (!found)
        fail("the log file " + Narrow(file) + (verb == L"expect-log-file-end" ? " does not end with a line holding: "
                                                                               : " lacks: ") + text +
             (lines.empty() ? " (it is empty or missing)" : verb == L"expect-log-file-end" ? " (its last line: " + lines.back() + ")" : ""));
    } else if (verb == L"show-log") {
      std::printf("%s", ReadFileText(collectLog).c_str());
    } else if (verb == L"expect-log") {
      std::string log = ReadFileText(collectLog);
      if (log.find(Narrow(rest)) == std::string::npos) fail("the collected log lacks: " + Narrow(rest));
    } else if (verb == L"expect-no-log") {
      std::string log = ReadFileText(collectLog);
      size_t at = log.find(Narrow(rest));
      if (at != std::string::npos) {
        size_t begin = log.rfind('\n', at), end = log.find('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        fail("the collected log has: " + log.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
      }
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
