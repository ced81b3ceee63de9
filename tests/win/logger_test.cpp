#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "core/log_record.h"
#include "support/InstallLog.h"
#include "support/IPCClient.h"
#include "support/SupportLibrary.h"
#include "support/WinLogger.h"
#include "win_test_util.h"

namespace logrec = corvane::logrec;

namespace {

// Stands in for the collector: records every message, or refuses all of
// them while "no collector runs".
class FakeClient : public corvane::IIPCClient {
 public:
  struct Shared {
    std::mutex mutex;
    bool connected = true;
    std::vector<std::vector<logrec::Record>> messages;  // probes excluded
    int probes = 0;
  };
  explicit FakeClient(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  bool Send(const void* message) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->connected) return false;
    std::vector<logrec::Record> records;
    EXPECT_TRUE(logrec::UnpackMessage(static_cast<const uint8_t*>(message), records));
    if (records.empty()) ++shared_->probes;
    else shared_->messages.push_back(records);
    return true;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

struct Harness {
  std::shared_ptr<FakeClient::Shared> shared = std::make_shared<FakeClient::Shared>();
  FakeClient client{shared};
  uint64_t now = 1000000;
  std::unique_ptr<CWinLogger> logger;
  explicit Harness(int mode = 1) {
    logger = std::make_unique<CWinLogger>(mode, &client);
    logger->SetClockForTesting([this] { return now; });
  }
  void Log(int level, const std::string& text) { logger->Log(level, ".\\Test", 7, text.c_str()); }
  std::vector<std::string> Delivered() {
    std::vector<std::string> out;
    for (auto& m : shared->messages)
      for (auto& r : m) out.push_back(std::to_string(r.level) + ":" + r.text);
    return out;
  }
};

// Captures what WriteLog hands to the logger.
class CapturingLogger : public corvane::ILogger {
 public:
  void SetMode(const int32_t*) override {}
  void Log(int level, const char* file, int line, const char* text) override {
    pieces.push_back({level, file, line, text});
  }
  struct Piece {
    int level;
    std::string file;
    int line;
    std::string text;
  };
  std::vector<Piece> pieces;
};

}  // namespace

TEST(WriteLog, FormatsOnceAndCutsIntoPiecesOf4096Bytes) {
  CapturingLogger capture;
  corvane::ILogger* previous = corvane::ExchangeProcessLogger(&capture);
  std::string big(5000, 'x');
  big[4095] = 'A';
  big[4096] = 'B';
  WriteLog(2, ".\\PackageExecutor", 42, "%s", big.c_str());
  WriteLog(1, ".\\Utils", 9, "%s->%d%%", "100%s", 5);
  WriteLog(1, ".\\Utils", 9, nullptr);
  corvane::ExchangeProcessLogger(previous);

  ASSERT_EQ(capture.pieces.size(), 3u);
  EXPECT_EQ(capture.pieces[0].text.size(), 4096u);
  EXPECT_EQ(capture.pieces[0].text.back(), 'A');
  EXPECT_EQ(capture.pieces[1].text.size(), 904u);
  EXPECT_EQ(capture.pieces[1].text.front(), 'B');
  EXPECT_EQ(capture.pieces[1].level, 2);
  EXPECT_EQ(capture.pieces[1].file, ".\\PackageExecutor");
  EXPECT_EQ(capture.pieces[1].line, 42);
  EXPECT_EQ(capture.pieces[2].text, "100%s->5%");  // not formatted a second time

  WriteLog(1, "x", 1, "dropped without a logger");  // must not crash
}

TEST(WinLogger, RecordFieldsAndSourceNameCut) {
  Harness h;
  std::string source(200, 's');
  source.replace(200 - 127, 1, "K");
  h.logger->Log(3, source.c_str(), 1234, "message text");
  h.now += 300;
  h.Log(1, "second");  // more than 250 ms later: flush
  ASSERT_EQ(h.shared->messages.size(), 1u);
  ASSERT_EQ(h.shared->messages[0].size(), 2u);
  const logrec::Record& r = h.shared->messages[0][0];
  EXPECT_EQ(r.level, 3);
  EXPECT_EQ(r.source.size(), 127u);
  EXPECT_EQ(r.source.front(), 'K');
  EXPECT_EQ(r.line, 1234u);
  EXPECT_EQ(r.text, "message text");
  EXPECT_EQ(r.process, GetCurrentProcessId());
  EXPECT_EQ(r.thread, GetCurrentThreadId());
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  uint64_t now = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_LE(r.filetime, now);
  EXPECT_GT(r.filetime, now - 600000000ull);  // within the last minute
  EXPECT_NE(r.counter, 0u);
}

TEST(WinLogger, ElevenRecordsFlushTenAndTheDestructorTheRest) {
  Harness h;
  for (int i = 1; i <= 10; ++i) h.Log(1, "r" + std::to_string(i));
  EXPECT_TRUE(h.shared->messages.empty());  // within 250 ms, 10 pending: no flush yet
  h.Log(1, "r11");
  ASSERT_EQ(h.shared->messages.size(), 1u);
  EXPECT_EQ(h.shared->messages[0].size(), 10u);
  EXPECT_EQ(h.shared->messages[0][9].text, "r10");
  h.logger.reset();  // the destructor flushes the one left
  ASSERT_EQ(h.shared->messages.size(), 2u);
  ASSERT_EQ(h.shared->messages[1].size(), 1u);
  EXPECT_EQ(h.shared->messages[1][0].text, "r11");
}

TEST(WinLogger, WithoutCollectorTheRingKeepsSevenAndFlaggedRecordsTheBacklog) {
  Harness h;
  h.shared->connected = false;
  for (int i = 1; i <= 20; ++i) h.Log(1, "r" + std::to_string(i));  // flush at r11; r12..r20 pending
  h.Log(0x83, "flagged");                                            // 10 pending
  h.Log(1, "r22");  // 11 pending: flush; r14..r20 and the flagged one go to the backlog
  h.shared->connected = true;
  h.now += 300;
  h.Log(2, "r23");
  std::vector<std::string> want = {"1:r14", "1:r15", "1:r16", "1:r17", "1:r18", "1:r19", "1:r20",
                                   "3:flagged", "2:r23"};
  EXPECT_EQ(h.Delivered(), want);  // r22 stayed in the ring and is gone
  ASSERT_EQ(h.shared->messages.size(), 2u);
  EXPECT_EQ(h.shared->messages[0].size(), 8u);  // the backlog first, in its own message
}

TEST(WinLogger, BacklogStopsGrowingAtAboutAThousand) {
  Harness h;
  h.shared->connected = false;
  for (int i = 0; i < 1100; ++i) h.Log(0x82, "f" + std::to_string(i));
  h.shared->connected = true;
  h.now += 300;
  h.Log(1, "last");
  std::vector<std::string> got = h.Delivered();
  ASSERT_GE(got.size(), 1002u);
  EXPECT_EQ(got.size(), 1002u);  // 1001 from the backlog, in batches of 10, then "last"
  for (int i = 0; i < 1001; ++i) ASSERT_EQ(got[i], "2:f" + std::to_string(i));
  EXPECT_EQ(got.back(), "1:last");
  for (size_t m = 0; m + 1 < h.shared->messages.size(); ++m) EXPECT_LE(h.shared->messages[m].size(), 10u);
}

TEST(WinLogger, CollectorLostBetweenProbeAndBatchKeepsTheRecords) {
  // A client that accepts the probe and then refuses: the batch stays pending.
  struct Flaky : corvane::IIPCClient {
    int calls = 0;
    std::vector<std::string>* sent;
    bool Send(const void* message) override {
      ++calls;
      std::vector<logrec::Record> records;
      logrec::UnpackMessage(static_cast<const uint8_t*>(message), records);
      if (records.empty()) return true;
      if (calls == 2) return false;
      for (auto& r : records) sent->push_back(r.text);
      return true;
    }
  };
  std::vector<std::string> sent;
  Flaky client;
  client.sent = &sent;
  auto logger = std::make_unique<CWinLogger>(1, &client);
  uint64_t now = 5000;
  logger->SetClockForTesting([&] { return now; });
  logger->Log(1, "f", 1, "a");
  now += 300;
  logger->Log(1, "f", 1, "b");  // probe ok, batch refused: a and b stay pending
  EXPECT_TRUE(sent.empty());
  logger.reset();  // the destructor's flush delivers them
  EXPECT_EQ(sent, (std::vector<std::string>{"a", "b"}));
}

TEST(WinLogger, FileModeAppendsWholeBinaryRecords) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring path = std::wstring(tmp) + L"corvane-logger-test.dat";
  DeleteFileW(path.c_str());
  {
    Harness h(2);
    h.logger->SetLogFilePathForTesting(path);
    h.Log(1, "line one\nwith a newline");
    h.now += 300;
    h.Log(3, "two");
  }  // destructor flushes the second
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::vector<uint8_t> bytes(3 * logrec::kRecordSize);
  DWORD got = 0;
  ReadFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(f);
  DeleteFileW(path.c_str());
  ASSERT_EQ(got, 2 * logrec::kRecordSize);
  EXPECT_EQ(logrec::Unpack(bytes.data()).text, "line one\nwith a newline");
  EXPECT_EQ(logrec::Unpack(bytes.data() + logrec::kRecordSize).level, 3);
}

TEST(WinLogger, ManyThreadsLoseAndInterleaveNothing) {
  Harness h;
  h.logger->SetClockForTesting([] { return GetTickCount64(); });
  const int threads = 4, each = 500;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        std::string text = "thread " + std::to_string(t) + " record " + std::to_string(i) + " " +
                           std::string(static_cast<size_t>(i % 300), static_cast<char>('a' + t));
        h.logger->Log(1, ".\\Test", t, text.c_str());
      }
    });
  }
  for (auto& w : workers) w.join();
  h.logger.reset();
  std::map<int, int> next;
  size_t total = 0;
  for (auto& m : h.shared->messages) {
    for (auto& r : m) {
      ++total;
      int t = static_cast<int>(r.line);
      std::string want = "thread " + std::to_string(t) + " record " + std::to_string(next[t]) + " " +
                         std::string(static_cast<size_t>(next[t] % 300), static_cast<char>('a' + t));
      ASSERT_EQ(r.text, want);
      ++next[t];
    }
  }
  EXPECT_EQ(total, static_cast<size_t>(threads * each));
}

TEST(SupportLibrary, StartAndStopAreCounted) {
  EXPECT_EQ(SupportLibraryCleanup(), -1);
  EXPECT_EQ(corvane::GetProcessLogger(), nullptr);
  EXPECT_EQ(SupportLibraryStartup(), 0);
  EXPECT_EQ(SupportLibraryStartup(), 0);
  EXPECT_NE(corvane::GetProcessLogger(), nullptr);
  EXPECT_EQ(SupportLibraryCleanup(), 0);
  EXPECT_NE(corvane::GetProcessLogger(), nullptr);  // one reference left
  WriteLog(1, ".\\Test", 1, "while the library runs");
  EXPECT_EQ(SupportLibraryCleanup(), 0);
  EXPECT_EQ(corvane::GetProcessLogger(), nullptr);
  EXPECT_EQ(SupportLibraryCleanup(), -1);
}

namespace {

// A logger whose Log call stays inside until it is let go.
class BlockingLogger : public corvane::ILogger {
 public:
  BlockingLogger() : entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~BlockingLogger() override {
    CloseHandle(entered_);
    CloseHandle(release_);
  }
  void SetMode(const int32_t*) override {}
  void Log(int, const char*, int, const char*) override {
    SetEvent(entered_);
    WaitForSingleObject(release_, 30000);
  }
  HANDLE entered_, release_;
};

}  // namespace

TEST(WriteLog, ALoggerTakenAwayIsNotInUseOnceTheWaitSucceeds) {
  // A worker is inside a log call when the logger is exchanged (as when the
  // library stops while a worker still logs): the previous logger may only
  // be deleted once that call has left it.
  BlockingLogger blocking;
  corvane::ILogger* previous = corvane::ExchangeProcessLogger(&blocking);
  std::thread worker([] { WriteLog(1, ".\\Test", 1, "from a worker"); });
  ASSERT_EQ(WaitForSingleObject(blocking.entered_, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(corvane::ExchangeProcessLogger(previous), &blocking);
  EXPECT_FALSE(corvane::WaitUntilLogCallsEnd(200)) << "a call still uses the logger";
  SetEvent(blocking.release_);
  EXPECT_TRUE(corvane::WaitUntilLogCallsEnd(30000));
  worker.join();
  EXPECT_TRUE(corvane::WaitUntilLogCallsEnd(0));
}

// --- The /LOG file -----------------------------------------------------------

namespace {

std::wstring TempFile(const wchar_t* name) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  return std::wstring(tmp) + name;
}

std::string ReadAll(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(f, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(f);
  return bytes;
}

void WriteAll(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) lines.push_back(text.substr(at, end - at));
  if (at < text.size()) lines.push_back("<unterminated>" + text.substr(at));
  return lines;
}

}  // namespace

TEST(InstallLog, EveryRecordIsOneUtf8LineWithOrWithoutCollector) {
  const std::wstring path = TempFile(L"corvane-install-log-test.log");
  DeleteFileW(path.c_str());
  std::wstring full;
  ASSERT_EQ(corvane::OpenInstallLog(path, &full), 0u);
  EXPECT_EQ(full, path);
  std::vector<std::string> sent;
  {
    Harness h;
    h.Log(1, "first");
    h.logger->Log(2, ".\\PackageParser", 99, "two\r\nlines, caf\xE9");  // code page 1252: e acute
    for (int i = 0; i < 12; ++i) h.Log(1, "r" + std::to_string(i));  // a flush in between
    h.shared->connected = false;                                      // the collector goes away
    h.now += 300;
    h.Log(3, "after the collector left");
    h.logger.reset();
    for (auto& m : h.shared->messages)
      for (auto& r : m) sent.push_back(corvane::InstallLogLine(r));
  }
  corvane::CloseInstallLog();
  const std::vector<std::string> lines = Lines(ReadAll(path));
  DeleteFileW(path.c_str());

  ASSERT_EQ(lines.size(), 15u);
  // What the collector received is the file's beginning, line for line (the
  // line the collector's decoder prints, in UTF-8); the file goes on.
  ASSERT_LT(sent.size(), lines.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(lines[i], sent[i]) << i;
  EXPECT_NE(lines[0].find(" INFO  .\\Test:7 first"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" WARN  .\\PackageParser:99 two\\r\\nlines, caf\xC3\xA9"), std::string::npos) << lines[1];
  EXPECT_NE(lines[14].find(" ERROR .\\Test:7 after the collector left"), std::string::npos) << lines[14];
  EXPECT_EQ(lines[0].find(" pid=" + std::to_string(GetCurrentProcessId()) + " tid=" +
                          std::to_string(GetCurrentThreadId()) + " "),
            23u)
      << "local time with milliseconds, then the process and thread: " << lines[0];
}

TEST(InstallLog, OpensANewOrPlainFileOnlyAndAppends) {
  // The log is opened elevated, by a path that somebody else may have
  // chosen, in a folder that may be theirs. Each case: where the path
  // leads, whether it is opened, and what the file then holds.
  const std::wstring folder = TempFile(L"corvane-install-log-cases");
  const std::wstring elsewhere = TempFile(L"corvane-install-log-elsewhere");
  const std::wstring linkedFolder = TempFile(L"corvane-install-log-linked");
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW(elsewhere.c_str(), nullptr);
  RemoveDirectoryW(linkedFolder.c_str());
  // A host symbolic link stands in for a junction the user's programs make.
  const bool linked = corvane::wintest::MakeDirectoryLink(linkedFolder, elsewhere);
  ASSERT_TRUE(linked) << "no directory link: the linked-folder case could not fail";
  const std::wstring victim = folder + L"\\victim.txt";
  WriteAll(victim, "somebody else's file");
  WriteAll(folder + L"\\earlier.log", "earlier run\r\n");
  ASSERT_TRUE(CreateHardLinkW((folder + L"\\second-name.log").c_str(), victim.c_str(), nullptr));
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  SetCurrentDirectoryW(folder.c_str());

  struct Case {
    std::wstring path;
    bool opened;
    std::string before;  // the file's content before the run ("" none)
  } cases[] = {
      {folder + L"\\new.log", true, ""},                            // a new file in a plain folder
      {folder + L"\\earlier.log", true, "earlier run\r\n"},         // an existing plain file: appended
      {linkedFolder + L"\\through-link.log", false, ""},            // the folder is a link: refused
      {folder + L"\\second-name.log", false, "somebody else's file"},  // a second name of another file
      {L"relative.log", false, ""},                                 // a relative path
      {folder, false, ""},                                          // a folder
      {L"NUL", false, ""},                                          // a device
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    std::wstring full;
    EXPECT_EQ(corvane::OpenInstallLog(c.path, &full) == 0, c.opened);
    EXPECT_EQ(corvane::InstallLogIsOpen(), c.opened);
    {
      Harness h;
      h.Log(1, "this run");
    }
    corvane::CloseInstallLog();
    if (!c.opened) continue;
    EXPECT_EQ(full, c.path);
    const std::vector<std::string> lines = Lines(ReadAll(c.path));
    ASSERT_EQ(lines.size(), c.before.empty() ? 1u : 2u);
    if (!c.before.empty()) {
      EXPECT_EQ(lines[0] + "\r\n", c.before);
    }
    EXPECT_NE(lines.back().find("this run"), std::string::npos);
  }
  SetCurrentDirectoryW(current);
  // Nothing was written through the link, the second name or elsewhere: the
  // linked folder's target is empty, the victim unchanged, and nothing was
  // created in the current folder.
  EXPECT_EQ(GetFileAttributesW((elsewhere + L"\\through-link.log").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(ReadAll(victim), "somebody else's file");
  EXPECT_EQ(GetFileAttributesW((folder + L"\\relative.log").c_str()), INVALID_FILE_ATTRIBUTES);
  RemoveDirectoryW(linkedFolder.c_str());
  for (const wchar_t* f : {L"\\new.log", L"\\earlier.log", L"\\second-name.log", L"\\victim.txt"})
    DeleteFileW((folder + f).c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(elsewhere.c_str());
}

TEST(InstallLog, AWriteFailureIsSaidOnceOnTheChannelAndLoggingGoesOn) {
  // A handle that cannot write stands for a full disk or a vanished share.
  const std::wstring path = TempFile(L"corvane-install-log-readonly.log");
  WriteAll(path, "");
  HANDLE readOnly = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
  corvane::SetInstallLogHandleForTesting(readOnly, L"C:\\full disk\\setup.log");
  Harness h;
  h.Log(1, "one");
  h.Log(1, "two");
  h.now += 300;
  h.Log(1, "three");
  EXPECT_FALSE(corvane::InstallLogIsOpen());
  h.logger.reset();
  std::vector<std::string> texts;
  for (auto& m : h.shared->messages)
    for (auto& r : m) texts.push_back(std::to_string(r.level) + ":" + r.source + ":" + r.text);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "1:.\\Test:one");
  EXPECT_EQ(texts[1].rfind("3:.\\InstallLog:CWinLogger::Log()->Failed to write the log file C:\\full disk\\setup.log, "
                           "last error: ", 0),
            0u)
      << texts[1];
  EXPECT_EQ(texts[2], "1:.\\Test:two");
  EXPECT_EQ(texts[3], "1:.\\Test:three");
  EXPECT_EQ(ReadAll(path), "");
  DeleteFileW(path.c_str());
}
