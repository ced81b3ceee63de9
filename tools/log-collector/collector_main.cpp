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
#include <thread>
#include <vector>

#include "base/Status.h"
#include "core/log_record.h"
#include "log_lines.h"
#include "support/KyShareMem.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"
#include "util/LogText.h"
#include "util/ScopedHandle.h"

namespace {

using corvane::HKYSHAREMEM;
using corvane::ScopedFileHandle;
using corvane::ScopedHandle;

constexpr wchar_t kDefaultSession[] = L"{CBF824D9-7526-4a1b-8105-BC0F0A0C7C14}";
constexpr wchar_t kDefaultLog[] = L"CorvaneInstall.log";
constexpr wchar_t kStopPrefix[] = L"CorvaneLogCollector_Stop_";
constexpr uint32_t kDataArea = 65536 + corvane::kShmHeaderSize;
constexpr uint32_t kKindResponse = 3;
// Well inside the client's 500 ms liveness wait, and short because every
// request waits for the next beat: each request resets the event first.
constexpr DWORD kHeartbeatMilliseconds = 2;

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

// The channel objects of one session, created or opened as the installer's
// client does, so either side may come first.
struct Channel {
  struct Closer {
    void operator()(corvane::KyShareMem* block) const { corvane::KyShareMemClose(block); }
  };
  std::unique_ptr<corvane::KyShareMem, Closer> memory;
  ScopedHandle communicationMutex, request, response, connected;
  uint32_t areaSize = 0;

  uint32_t Open(const std::wstring& session) {
    HKYSHAREMEM block = nullptr;
    uint32_t status = corvane::KyShareMemOpen(session.c_str(), kDataArea, &block);
    if (status != 0) return status;
    memory.reset(block);
    if ((status = corvane::KyShareMemGetSize(block, &areaSize)) != 0) return status;
    if (areaSize < corvane::kShmHeaderSize) return ERROR_INVALID_DATA;
    if ((status = OpenMutex(session + corvane::kShmMutexSuffix, communicationMutex)) != 0 ||
        (status = OpenEvent(session + corvane::kShmRequestSuffix, request)) != 0 ||
        (status = OpenEvent(session + corvane::kShmResponseSuffix, response)) != 0 ||
        (status = OpenEvent(session + corvane::kShmConnectedSuffix, connected)) != 0)
      return status;
    return 0;
  }

 private:
  static uint32_t OpenMutex(const std::wstring& name, ScopedHandle& out) {
    HANDLE h = nullptr;
    uint32_t status = corvane::KyMutexOpen(name.c_str(), &h);
    if (status != 0) status = corvane::KyMutexCreate(name.c_str(), &h);
    if (status == 0) out.Reset(h);
    return status;
  }
  static uint32_t OpenEvent(const std::wstring& name, ScopedHandle& out) {
    HANDLE h = nullptr;
    uint32_t status = corvane::KyEventOpen(name.c_str(), &h);
    if (status != 0) status = corvane::KyEventCreate(name.c_str(), &h);
    if (status == 0) out.Reset(h);
    return status;
  }
};

class Collector {
 public:
  Collector(Channel& channel, LogFile& log, bool console) : channel_(channel), log_(log), console_(console) {}

  // Reads the pending request, answers it with an empty response and writes
  // its records. A malformed request is answered too (the client must not
  // wait in vain) and leaves a warning line instead of records.
  void ServeRequest() {
    std::vector<uint8_t> data;
    std::string warning;
    bool ok = ReadRequest(data, warning);
    Answer();
    std::vector<corvane::logrec::Record> records;
    if (ok) ok = corvane::logcollect::DecodeMessage(data.data(), data.size(), records, warning);
    if (!ok) {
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
  bool ReadRequest(std::vector<uint8_t>& data, std::string& warning) {
    HKYSHAREMEM block = channel_.memory.get();
    uint32_t status = corvane::KyShareMemLock(block);
    if (status != 0) {
      warning = "cannot lock the shared memory (" + Hex(status) + ")";
      return false;
    }
    // Copy out under the guard; everything is checked on the copy.
    uint8_t header[corvane::kShmHeaderSize] = {};
    bool ok = false;
    status = corvane::KyShareMemRead(block, 0, header, sizeof header);
    corvane::logcollect::RequestData request;
    if (status != 0) {
      warning = "cannot read the request header (" + Hex(status) + ")";
    } else if (corvane::logcollect::ParseRequestHeader(header, sizeof header, channel_.areaSize, request, warning)) {
      if (request.kind != corvane::kShmKindRequest) {
        warning = "request of unknown kind " + std::to_string(request.kind);
      } else {
        data.resize(request.length);
        status = request.length == 0 ? 0 : corvane::KyShareMemRead(block, request.offset, data.data(), request.length);
        if (status != 0) {
          warning = "cannot read the request data (" + Hex(status) + ")";
        } else {
          ok = true;
        }
      }
    }
    corvane::KyShareMemUnlock(block);
    return ok;
  }

  void Answer() {
    uint8_t header[corvane::kShmHeaderSize] = {};
    uint32_t kind = kKindResponse, length = 0, offset = corvane::kShmHeaderSize;
    std::memcpy(header + corvane::kShmHeaderKindOffset, &kind, 4);
    std::memcpy(header + corvane::kShmHeaderLengthOffset, &length, 4);
    std::memcpy(header + corvane::kShmHeaderDataOffsetOffset, &offset, 4);
    uint32_t status = corvane::KyShareMemWrite(channel_.memory.get(), 0, header, sizeof header);
    if (status != 0) Error("cannot write the response header (0x%08X)", status);
    // Reset the request before answering: once the response is set, the
    // client releases the channel and the next client may set the request
    // event again at once.
    // The client checks that the collector is alive (it resets the connected
    // event and waits for it) right after posting its request: signal it
    // together with the answer, so no request waits for the next beat.
    ::SetEvent(channel_.connected.Get());
    if (!::ResetEvent(channel_.request.Get()) || !::SetEvent(channel_.response.Get()))
      Error("cannot answer the request (error %lu)", ::GetLastError());
  }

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

  static std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
  }

  Channel& channel_;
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
  Channel channel;
  if (uint32_t status = channel.Open(options.session)) {
    Error("cannot open the channel of session %s (0x%08X)", corvane::ToLogText(options.session).c_str(), status);
    return 1;
  }

  g_stopEvent = stop.Get();
  if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) Error("Ctrl+C will not stop the collector");

  // The client resets the connected event and expects it set again within
  // 500 ms, also while a request is being written out: a thread of its own
  // keeps setting it while the collector serves.
  ScopedHandle quit(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!quit) {
    Error("cannot create an event (error %lu)", ::GetLastError());
    return 1;
  }
  HANDLE connected = channel.connected.Get();
  HANDLE quitHandle = quit.Get();
  std::thread heartbeat([connected, quitHandle] {
    do {
      ::SetEvent(connected);
    } while (::WaitForSingleObject(quitHandle, kHeartbeatMilliseconds) == WAIT_TIMEOUT);
  });

  std::fprintf(stderr, "CorvaneLogCollector: serving session %s, writing to %s\n", corvane::ToLogText(options.session).c_str(),
               corvane::ToLogText(options.log).c_str());
  Collector collector(channel, log, options.console);
  const DWORD started = ::GetTickCount();
  int rc = 0;
  HANDLE waits[2] = {stop.Get(), channel.request.Get()};
  for (;;) {
    DWORD timeout = INFINITE;
    if (options.maxMilliseconds != INFINITE) {
      DWORD elapsed = ::GetTickCount() - started;
      if (elapsed >= options.maxMilliseconds) break;
      timeout = options.maxMilliseconds - elapsed;
    }
    DWORD result = ::WaitForMultipleObjects(2, waits, FALSE, timeout);
    if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) break;
    if (result == WAIT_OBJECT_0 + 1) {
      ::SetEvent(connected);  // the client's liveness check follows its request
      collector.ServeRequest();
      continue;
    }
    Error("waiting for requests failed (error %lu)", ::GetLastError());
    rc = 1;
    break;
  }

  ::SetEvent(quitHandle);
  heartbeat.join();
  // Clients see at once that nobody serves any more.
  ::ResetEvent(connected);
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
