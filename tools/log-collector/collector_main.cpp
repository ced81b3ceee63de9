// CorvaneLogCollector: serves the installer's log channel and writes every
// record it receives as one readable line to a log file.
//
//   CorvaneLogCollector.exe [--session NAME] [--log FILE] [--console] [--max-seconds N]
//   CorvaneLogCollector.exe --stop [--session NAME]
//
// A support engineer starts it before the installer. It runs until
// "--stop" is given for the same session, Ctrl+C, or --max-seconds pass.
// Exit codes: 0 success, 1 failure (message on stderr), 2 usage.
#include <windows.h>

#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "base/Status.h"
#include "core/log_record.h"
#include "channel_server.h"
#include "log_lines.h"
#include "support/ShmCommunication.h"
#include "util/LogText.h"
#include "util/ScopedHandle.h"

namespace {

using corvane::ScopedFileHandle;
using corvane::ScopedHandle;

constexpr wchar_t kDefaultSession[] = L"{CBF824D9-7526-4a1b-8105-BC0F0A0C7C14}";
constexpr wchar_t kDefaultLog[] = L"CorvaneInstall.log";
constexpr wchar_t kStopPrefix[] = L"CorvaneLogCollector_Stop_";

constexpr char kUsage[] =
    "usage: CorvaneLogCollector.exe [--session NAME] [--log FILE] [--console] [--max-seconds N]\n"
    "       CorvaneLogCollector.exe --stop [--session NAME]\n";

struct Options {
  std::wstring session = kDefaultSession;
  std::wstring log = kDefaultLog;
  bool console = false;
  bool stop = false;
  DWORD maxMilliseconds = INFINITE;
};

void Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::fputs("CorvaneLogCollector: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
}

// 0 parsed, 2 usage error (message printed).
int ParseOptions(int argc, wchar_t** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    auto value = [&](const wchar_t* what) -> const wchar_t* {
      if (i + 1 >= argc) {
        Error("%s needs a value", corvane::ToLogText(what).c_str());
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == L"--session") {
      const wchar_t* v = value(L"--session");
      if (!v) return 2;
      options.session = v;
    } else if (arg == L"--log") {
      const wchar_t* v = value(L"--log");
      if (!v) return 2;
      options.log = v;
    } else if (arg == L"--console") {
      options.console = true;
    } else if (arg == L"--stop") {
      options.stop = true;
    } else if (arg == L"--max-seconds") {
      const wchar_t* v = value(L"--max-seconds");
      if (!v) return 2;
      wchar_t* end = nullptr;
      unsigned long seconds = std::wcstoul(v, &end, 10);
      if (*v == L'\0' || *end != L'\0' || seconds == 0 || seconds > 4000000) {
        Error("--max-seconds takes a number of seconds from 1 to 4000000");
        return 2;
      }
      options.maxMilliseconds = static_cast<DWORD>(seconds * 1000);
    } else if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
      std::fputs(kUsage, stdout);
      return 3;
    } else {
      Error("unknown argument %s", corvane::ToLogText(arg).c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (options.session.empty() || options.session.size() > corvane::kShmMaxSessionName ||
      options.session.find(L'\\') != std::wstring::npos) {
    Error("the session name must have 1 to 128 characters and no backslash");
    return 2;
  }
  return 0;
}

// The log file, opened for appending; every message is flushed to disk
// before the next one is read.
class LogFile {
 public:
  DWORD Open(const std::wstring& path) {
    file_.Reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_ ? 0 : ::GetLastError();
  }
  bool Write(const std::string& text) {
    DWORD written = 0;
    return ::WriteFile(file_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }
  bool Flush() { return ::FlushFileBuffers(file_.Get()) != 0; }

 private:
  ScopedFileHandle file_;
};

std::string NowStamp() {
  FILETIME now = {};
  ::GetSystemTimeAsFileTime(&now);
  uint64_t ticks = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  return corvane::logrec::FormatFiletime(ticks, corvane::logcollect::LocalOffsetMinutes(ticks));
}

// Writes each request's records as lines, and a warning line for a request
// that had to be skipped.
class Collector {
 public:
  Collector(LogFile& log, bool console) : log_(log), console_(console) {}

  void Take(const std::vector<corvane::logrec::Record>& records, const std::string& warning) {
    if (!warning.empty()) {
      Warn("request skipped: " + warning);
      return;
    }
    std::string lines;
    for (const auto& record : records) lines += corvane::logcollect::RecordLine(record) + "\r\n";
    if (lines.empty()) return;  // the logger's probe
    Emit(lines);
  }

  void Warn(const std::string& text) {
    std::string line = NowStamp() + " CorvaneLogCollector WARN " + text + "\r\n";
    std::fputs(line.c_str(), stderr);
    if (!log_.Write(line) || !log_.Flush()) ReportWriteFailure();
  }

 private:
  void Emit(const std::string& lines) {
    if (!log_.Write(lines) || !log_.Flush()) ReportWriteFailure();
    if (console_) {
      DWORD written = 0;
      HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
      if (out && out != INVALID_HANDLE_VALUE)
        ::WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    }
  }

  void ReportWriteFailure() {
    if (!writeFailureReported_) Error("cannot write the log file (error %lu)", ::GetLastError());
    writeFailureReported_ = true;
  }

  LogFile& log_;
  bool console_;
  bool writeFailureReported_ = false;
};

HANDLE g_stopEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT) {
    if (g_stopEvent) ::SetEvent(g_stopEvent);
    return TRUE;
  }
  return FALSE;
}

int RequestStop(const Options& options) {
  std::wstring name = kStopPrefix + options.session;
  ScopedHandle stop(::OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str()));
  if (!stop) {
    Error("no collector serves session %s", corvane::ToLogText(options.session).c_str());
    return 1;
  }
  if (!::SetEvent(stop.Get())) {
    Error("cannot signal the collector (error %lu)", ::GetLastError());
    return 1;
  }
  return 0;
}

int Serve(const Options& options) {
  std::wstring stopName = kStopPrefix + options.session;
  ::SetLastError(0);
  ScopedHandle stop(::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str()));
  if (!stop) {
    Error("cannot create the stop event (error %lu)", ::GetLastError());
    return 1;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    Error("another collector already serves session %s", corvane::ToLogText(options.session).c_str());
    return 1;
  }

  LogFile log;
  if (DWORD error = log.Open(options.log)) {
    Error("cannot open the log file %s (error %lu)", corvane::ToLogText(options.log).c_str(), error);
    return 1;
  }
  corvane::logcollect::ChannelServer channel;
  if (uint32_t status = channel.Open(options.session)) {
    Error("cannot open the channel of session %s (0x%08X)", corvane::ToLogText(options.session).c_str(), status);
    return 1;
  }

  g_stopEvent = stop.Get();
  if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) Error("Ctrl+C will not stop the collector");

  std::fprintf(stderr, "CorvaneLogCollector: serving session %s, writing to %s\n", corvane::ToLogText(options.session).c_str(),
               corvane::ToLogText(options.log).c_str());
  Collector collector(log, options.console);
  // The client goes on as soon as its request is read: the records are
  // written out while it works.
  const int rc = channel.Serve(stop.Get(), options.maxMilliseconds, true,
                               [&collector](const std::vector<corvane::logrec::Record>& records,
                                            const std::string& warning) { collector.Take(records, warning); });
  if (rc != 0) Error("waiting for requests failed (error %lu)", ::GetLastError());
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  g_stopEvent = nullptr;
  std::fputs("CorvaneLogCollector: stopped\n", stderr);
  return rc;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Options options;
  int parsed = ParseOptions(argc, argv, options);
  if (parsed == 3) return 0;
  if (parsed != 0) return parsed;
  return options.stop ? RequestStop(options) : Serve(options);
}
