// Helpers for Windows tests that start programs and read their files.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/Status.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"
#include "support/SupportLibrary.h"
#include "util/ScopedHandle.h"

namespace corvane::wintest {

inline std::wstring FromArgument(const char* text) {
  std::wstring out;
  for (const char* p = text; *p; ++p) out += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return out;
}

inline std::wstring TempPath(const std::wstring& leaf) {
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  return std::wstring(dir) + leaf;
}

// The performance counter in seconds (benchmarks take differences).
inline double CounterSeconds() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

inline std::wstring SessionName(const wchar_t* what) {
  return std::wstring(L"CorvaneE2E_") + what + L"_" + std::to_wstring(GetCurrentProcessId());
}

inline long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A child process; it is killed if a test ends while it still runs.
class Child {
 public:
  bool Start(const std::wstring& exe, const std::wstring& arguments, HANDLE output = nullptr) {
    std::wstring line = L"\"" + exe + L"\" " + arguments;
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (output) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdOutput = output;
      startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
      startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, output ? TRUE : FALSE, 0, nullptr, nullptr,
                        &startup, &info))
      return false;
    CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
    return true;
  }
  // The exit code, or -1 when the process did not end in time.
  long Wait(DWORD milliseconds) {
    if (WaitForSingleObject(process_.Get(), milliseconds) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    return static_cast<long>(code);
  }
  void Kill() {
    if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.Get(), 9);
      WaitForSingleObject(process_.Get(), 5000);
    }
  }
  ~Child() { Kill(); }

 private:
  ScopedHandle process_;
};

inline long RunToEnd(const std::wstring& exe, const std::wstring& arguments, HANDLE output = nullptr) {
  Child child;
  if (!child.Start(exe, arguments, output)) return -2;
  return child.Wait(60000);
}

// Waits until somebody serves the session (sets its connected event). The
// event handle is kept to see it reset when the collector ends.
inline bool WaitServing(const std::wstring& session, ScopedHandle& connected, DWORD milliseconds = 60000) {
  auto start = std::chrono::steady_clock::now();
  while (MillisecondsSince(start) < milliseconds) {
    HANDLE h = nullptr;
    if (!connected && KyEventOpen((session + kShmConnectedSuffix).c_str(), &h) == KY_OK) connected.Reset(h);
    if (connected && WaitForSingleObject(connected.Get(), 100) == WAIT_OBJECT_0) return true;
    if (!connected) Sleep(50);
  }
  return false;
}

// Starts the log collector writing to `log`, for at most `seconds`, and waits
// until it serves the installer's logging session.
inline bool StartLogCollector(Child& child, const std::wstring& collector, const std::wstring& log, int seconds,
                              ScopedHandle& connected) {
  return child.Start(collector, L"--log \"" + log + L"\" --max-seconds " + std::to_wstring(seconds)) &&
         WaitServing(kLoggerSessionName, connected);
}

// Starts the tests' helper program `exe` as `MODE "READY-EVENT" "ARGUMENT"`
// and waits until it sets the event (true) or ends first, unable to do its
// part (false). The process handle and id go to the caller.
inline bool StartReadyHelper(const std::wstring& exe, const std::wstring& mode, const std::wstring& argument,
                             const std::wstring& eventName, ScopedHandle& process, DWORD& pid) {
  ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  if (!ready) return false;
  std::wstring line = L"\"" + exe + L"\" " + mode + L" \"" + eventName + L"\" \"" + argument + L"\"";
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  CloseHandle(info.hThread);
  process.Reset(info.hProcess);
  pid = info.dwProcessId;
  HANDLE waits[2] = {ready.Get(), process.Get()};
  return WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
}

// Makes `link` a directory link to `target`: the system's symbolic link
// where it has one, else (under Wine) a symbolic link of the host made by
// its "ln", which Wine shows as a directory reparse point.
inline bool MakeDirectoryLink(const std::wstring& link, const std::wstring& target) {
  auto isLink = [&] {
    DWORD a = GetFileAttributesW(link.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
  };
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) && isLink()) return true;
  char unixTarget[MAX_PATH * 3] = {}, unixLink[MAX_PATH * 3] = {};
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!toUnix) return false;
  char* t = toUnix(target.c_str());
  std::wstring parent = link.substr(0, link.rfind(L'\\'));
  char* p = toUnix(parent.c_str());
  if (!t || !p) return false;
  snprintf(unixTarget, sizeof unixTarget, "%s", t);
  snprintf(unixLink, sizeof unixLink, "%s/%ls", p, link.substr(link.rfind(L'\\') + 1).c_str());
  HeapFree(GetProcessHeap(), 0, t);
  HeapFree(GetProcessHeap(), 0, p);
  std::string command = std::string("/bin/ln -s \"") + unixTarget + "\" \"" + unixLink + "\"";
  std::wstring wide(command.begin(), command.end());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\ln", &wide[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Wine may report a host program as ended before it has run: the link is
  // waited for.
  for (int attempt = 0; attempt < 100 && !isLink(); ++attempt) Sleep(100);
  return isLink();
}


inline std::string ReadFileBytes(const std::wstring& path) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  std::string out;
  if (!file) return out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace corvane::wintest
