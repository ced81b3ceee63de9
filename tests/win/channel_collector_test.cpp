// End to end: CorvaneLogCollector.exe serving the channel, the client the
// logger embeds, and corvane-logdecode.exe. Run in a prefix set to Windows
// XP (the channel needs "Global" names under Wine).
//
// Arguments: --collector=Z:/path/CorvaneLogCollector.exe
//            --decoder=Z:/path/corvane-logdecode.exe
// The program also serves as a collector that never answers, for the test
// of a collector that dies during a request: --fake-collector=SESSION.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/Status.h"
#include "core/log_record.h"
#include "support/IPCClient.h"
#include "support/KyShareMem.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

using namespace corvane;
using namespace corvane::wintest;

namespace {

std::wstring g_collector, g_decoder;

// Local time offset at a FILETIME, computed apart from the collector's way.
int OffsetMinutes(uint64_t filetime) {
  FILETIME utc = {static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)}, local = {};
  FileTimeToLocalFileTime(&utc, &local);
  int64_t diff = static_cast<int64_t>((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime) -
                 static_cast<int64_t>(filetime);
  return static_cast<int>(diff / 600000000LL);
}

std::string ExpectedLine(logrec::Record record, const std::string& shownText) {
  record.text = shownText;
  return logrec::FormatLine(record, OffsetMinutes(record.filetime));
}

// 2026-12-12 22:09:15.123 UTC, as a FILETIME.
constexpr uint64_t kBaseTime = 134415869551230000ULL;

logrec::Record MakeRecord(int i) {
  logrec::Record r;
  r.level = 1 + i % 3;
  r.source = i % 2 ? ".\\PackageExecutor" : "..\\..\\source\\KyXml";
  r.filetime = kBaseTime + static_cast<uint64_t>(i) * 10000 * 7;  // 7 ms apart
  r.process = 4000 + i;
  r.thread = 5000 + i;
  r.line = 100 + i;
  r.text = "CPackageExecutor::CopyFile()->Copy, record " + std::to_string(i) + ".";
  r.counter = 123456789ULL * i;
  return r;
}

// A channel message holding the given records.
std::vector<uint8_t> Message(const std::vector<logrec::Record>& records) {
  std::vector<std::vector<uint8_t>> blocks(records.size(), std::vector<uint8_t>(logrec::kRecordSize));
  std::vector<const uint8_t*> pointers;
  for (size_t i = 0; i < records.size(); ++i) {
    logrec::Pack(records[i], blocks[i].data());
    pointers.push_back(blocks[i].data());
  }
  std::vector<uint8_t> message(logrec::kMessageSize, 0);
  logrec::PackMessage(pointers, message.data());
  return message;
}

std::vector<uint8_t> RawCount(int32_t count) {
  std::vector<uint8_t> message(logrec::kMessageSize, 0);
  std::memcpy(message.data(), &count, 4);
  return message;
}

CommShmConnectParams Params(const std::wstring& name) {
  CommShmConnectParams params = {};
  params.version = 1;
  wcsncpy(params.sessionName, name.c_str(), kShmMaxSessionName);
  params.dataSize = 65536;
  return params;
}

std::wstring CollectorArguments(const std::wstring& session, const std::wstring& log) {
  return L"--session " + session + L" --log \"" + log + L"\" --max-seconds 240";
}

class CollectorTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(g_collector.empty()) << "pass --collector=PATH";
    log_ = TempPath(L"corvane-e2e-" + std::to_wstring(GetCurrentProcessId()) + L".log");
    DeleteFileW(log_.c_str());
  }
  void TearDown() override {
    collector_.Kill();
    DeleteFileW(log_.c_str());
  }
  void StartCollector(const std::wstring& session, const std::wstring& more = L"", HANDLE output = nullptr) {
    ASSERT_TRUE(collector_.Start(g_collector, CollectorArguments(session, log_) + more, output)) << GetLastError();
    ASSERT_TRUE(WaitServing(session, connected_)) << "the collector never set the connected event";
  }
  void StopCollector(const std::wstring& session) {
    EXPECT_EQ(RunToEnd(g_collector, L"--stop --session " + session), 0);
    EXPECT_EQ(collector_.Wait(30000), 0);
  }

  std::wstring log_;
  Child collector_;
  ScopedHandle connected_;
};

}  // namespace

TEST_F(CollectorTest, WritesEveryRecordAsOneLineInOrder) {
  ASSERT_TRUE(WriteFileBytes(log_, "an earlier run\r\n"));
  std::wstring session = SessionName(L"records");
  std::wstring console = log_ + L".console";
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  ScopedFileHandle consoleFile(
      CreateFileW(console.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
  ASSERT_TRUE(consoleFile);
  StartCollector(session, L" --console", consoleFile.Get());
  // A second collector for the same session refuses to start.
  EXPECT_EQ(RunToEnd(g_collector, CollectorArguments(session, log_ + L".second")), 1);

  std::vector<logrec::Record> records;
  for (int i = 0; i < 14; ++i) records.push_back(MakeRecord(i));
  logrec::Record multiline = MakeRecord(14);
  multiline.text = "first line\r\nforged 2026-01-01 line";
  records.push_back(multiline);
  logrec::Record flagged = MakeRecord(15);
  flagged.level = 0x83;
  flagged.source = std::string(200, 's');  // stored as its last 127 bytes
  flagged.text = std::string(4103, 't');
  records.push_back(flagged);

  CIPCClient client;
  ASSERT_TRUE(client.SetSessionName(session.c_str()));
  EXPECT_TRUE(client.Send(RawCount(0).data()));  // the logger's probe: no line
  EXPECT_TRUE(client.Send(Message({records.begin(), records.begin() + 10}).data()));
  EXPECT_TRUE(client.Send(Message({records.begin() + 10, records.end()}).data()));
  EXPECT_TRUE(client.Send(RawCount(0).data()));

  StopCollector(session);
  // Clients see at once that nobody serves: the connected event is reset.
  EXPECT_EQ(WaitForSingleObject(connected_.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));

  std::vector<std::string> lines = Lines(ReadFileBytes(log_));
  ASSERT_EQ(lines.size(), 1 + records.size());
  EXPECT_EQ(lines[0], "an earlier run");  // appended, not replaced
  for (size_t i = 0; i < 14; ++i) EXPECT_EQ(lines[1 + i], ExpectedLine(records[i], records[i].text)) << i;
  EXPECT_EQ(lines[15], ExpectedLine(multiline, "first line\\r\\nforged 2026-01-01 line"));
  logrec::Record stored = flagged;
  stored.source = std::string(127, 's');
  EXPECT_EQ(lines[16], ExpectedLine(stored, flagged.text));
  EXPECT_NE(lines[16].find(" ERROR "), std::string::npos);
  EXPECT_NE(lines[1].find("pid=4000 tid=5000"), std::string::npos);
  EXPECT_NE(lines[1].find("..\\..\\source\\KyXml:100 CPackageExecutor::CopyFile()->Copy, record 0."),
            std::string::npos);
  // --console shows the same lines.
  consoleFile.Reset();
  std::vector<std::string> shown = Lines(ReadFileBytes(console));
  EXPECT_TRUE(shown == std::vector<std::string>(lines.begin() + 1, lines.end()));
  DeleteFileW(console.c_str());
  if (OffsetMinutes(kBaseTime) == 0) {
    EXPECT_EQ(lines[1].substr(0, 23), "2026-12-12 22:09:15.123");
  }
}

TEST_F(CollectorTest, SkipsMalformedRequestsWithAWarningAndKeepsServing) {
  std::wstring session = SessionName(L"malformed");
  StartCollector(session);
  CommShmConnectParams params = Params(session);
  HKYSESSION handle = nullptr;
  ASSERT_EQ(Connect(&params, 5000, &handle), KY_OK);

  // Counts outside 0..10, and a message shorter than its records: answered,
  // so the client goes on, but skipped.
  EXPECT_EQ(Request(handle, RawCount(11).data(), logrec::kMessageSize, nullptr, 0), KY_OK);
  EXPECT_EQ(Request(handle, RawCount(-1).data(), logrec::kMessageSize, nullptr, 0), KY_OK);
  EXPECT_EQ(Request(handle, Message({MakeRecord(0)}).data(), 100, nullptr, 0), KY_OK);

  // Headers the client layer never writes, put there by hand: a data length
  // beyond the data area, and data that runs past its end.
  HKYSHAREMEM memory = nullptr;
  ASSERT_EQ(KyShareMemOpen(session.c_str(), 0, &memory), KY_OK);
  HANDLE raw = nullptr;
  ASSERT_EQ(KyEventOpen((session + kShmRequestSuffix).c_str(), &raw), KY_OK);
  ScopedHandle request(raw);
  ASSERT_EQ(KyEventOpen((session + kShmResponseSuffix).c_str(), &raw), KY_OK);
  ScopedHandle response(raw);
  for (auto lengthAndOffset : {std::make_pair(70000u, 256u), std::make_pair(200u, 65700u)}) {
    uint8_t header[256] = {};
    uint32_t kind = 2;
    std::memcpy(header + 8, &kind, 4);
    std::memcpy(header + 16, &lengthAndOffset.first, 4);
    std::memcpy(header + 20, &lengthAndOffset.second, 4);
    ASSERT_EQ(KyShareMemWrite(memory, 0, header, sizeof header), KY_OK);
    ResetEvent(response.Get());
    SetEvent(request.Get());
    EXPECT_EQ(WaitForSingleObject(response.Get(), 10000), WAIT_OBJECT_0);
  }
  KyShareMemClose(memory);

  logrec::Record last = MakeRecord(3);
  EXPECT_EQ(Request(handle, Message({last}).data(), logrec::kMessageSize, nullptr, 0), KY_OK);
  EXPECT_EQ(Disconnect(handle), KY_OK);
  StopCollector(session);

  std::vector<std::string> lines = Lines(ReadFileBytes(log_));
  ASSERT_EQ(lines.size(), 6u);
  const char* reasons[] = {"record count 11 outside 0..10", "record count -1 outside 0..10",
                           "message of 100 bytes is shorter than its 1 records",
                           "data length 70000 larger than the data area (65792 bytes)",
                           "data at offset 65700 with length 200 lies outside the data area (65792 bytes)"};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NE(lines[i].find(" CorvaneLogCollector WARN request skipped: "), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find(reasons[i]), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[5], ExpectedLine(last, last.text));
}

TEST_F(CollectorTest, ClientConnectsAtMostEvery5000Milliseconds) {
  std::wstring session = SessionName(L"reconnect");
  CIPCClient client;
  ASSERT_TRUE(client.SetSessionName(session.c_str()));
  std::vector<uint8_t> first = Message({MakeRecord(1)});
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.Send(first.data()));  // nobody serves: one 200 ms attempt
  long long attempt = MillisecondsSince(start);
  std::printf("failed connection attempt: %lld ms\n", attempt);
  EXPECT_GE(attempt, 180);

  StartCollector(session);
  // The collector is there now, but the next check is due 5000 ms after the
  // last one (unless starting the collector took that long).
  auto checkBefore = std::chrono::steady_clock::now();
  bool early = client.Send(first.data());
  if (std::chrono::duration_cast<std::chrono::milliseconds>(checkBefore - start).count() < 4800) {
    EXPECT_FALSE(early);
  }
  long long remaining = 5200 - MillisecondsSince(start);
  if (remaining > 0) Sleep(static_cast<DWORD>(remaining));
  logrec::Record delivered = MakeRecord(2);
  EXPECT_TRUE(client.Send(Message({delivered}).data()));
  StopCollector(session);

  std::vector<std::string> lines = Lines(ReadFileBytes(log_));
  ASSERT_EQ(lines.size(), early ? 2u : 1u);
  EXPECT_EQ(lines.back(), ExpectedLine(delivered, delivered.text));
}

TEST(CollectorDies, PendingRequestEndsWithinAboutASecond) {
  wchar_t self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring session = SessionName(L"killed");
  Child fake;
  ASSERT_TRUE(fake.Start(self, L"--fake-collector=" + session));
  ScopedHandle connected;
  ASSERT_TRUE(WaitServing(session, connected));

  CommShmConnectParams params = Params(session);
  HKYSESSION handle = nullptr;
  ASSERT_EQ(Connect(&params, 5000, &handle), KY_OK);
  std::vector<uint8_t> message = Message({MakeRecord(0)});
  uint32_t result = 0;
  std::chrono::steady_clock::time_point killed;
  std::thread client([&] { result = Request(handle, message.data(), logrec::kMessageSize, nullptr, 0); });
  Sleep(1200);  // the request is pending: the fake collector never answers
  killed = std::chrono::steady_clock::now();
  fake.Kill();
  client.join();
  long long cost = MillisecondsSince(killed);
  std::printf("request ended %lld ms after the collector was killed\n", cost);
  EXPECT_EQ(result, KY_E_COLLECTOR_GONE);
  // One response slice and one liveness wait (about 1 s), with slack for a
  // loaded machine; a client that never noticed would hang here.
  EXPECT_LE(cost, 3000);
  EXPECT_EQ(Disconnect(handle), KY_OK);
}

TEST(CollectorCommandLine, RefusesBadArgumentsAndStopsOnlyRunningCollectors) {
  ASSERT_FALSE(g_collector.empty());
  EXPECT_EQ(RunToEnd(g_collector, L"--stop --session " + SessionName(L"nobody")), 1);
  EXPECT_EQ(RunToEnd(g_collector, L"--bogus"), 2);
  EXPECT_EQ(RunToEnd(g_collector, L"--max-seconds soon"), 2);
  EXPECT_EQ(RunToEnd(g_collector, L"--session " + std::wstring(129, L'x')), 2);
  EXPECT_EQ(RunToEnd(g_collector, L"--session"), 2);
  // --max-seconds ends a collector nobody stops.
  std::wstring log = TempPath(L"corvane-e2e-max-" + std::to_wstring(GetCurrentProcessId()) + L".log");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunToEnd(g_collector, L"--max-seconds 1 --session " + SessionName(L"max") + L" --log \"" + log + L"\""),
            0);
  EXPECT_GE(MillisecondsSince(start), 1000);
  EXPECT_TRUE(DeleteFileW(log.c_str()));
}

TEST(LogDecode, PrintsTheCollectorsLinesForFileSinkRecords) {
  ASSERT_FALSE(g_decoder.empty()) << "pass --decoder=PATH";
  std::vector<logrec::Record> records = {MakeRecord(0), MakeRecord(1), MakeRecord(2)};
  records[1].text = "two\nlines";
  records[2].filetime = 0x01DC0A0A0A0A0A0AULL;  // LF bytes inside the record
  std::string binary;
  for (const auto& r : records) {
    std::string block(logrec::kRecordSize, '\0');
    logrec::Pack(r, reinterpret_cast<uint8_t*>(&block[0]));
    binary += block;
  }
  // A stream opened in text mode writes every LF byte as CR LF.
  std::string textMode;
  for (char c : binary) textMode += c == '\n' ? std::string("\r\n") : std::string(1, c);
  ASSERT_NE(textMode.size(), binary.size());

  std::vector<std::string> expected = {ExpectedLine(records[0], records[0].text),
                                       ExpectedLine(records[1], "two\\nlines"),
                                       ExpectedLine(records[2], records[2].text)};
  std::wstring base = TempPath(L"corvane-decode-" + std::to_wstring(GetCurrentProcessId()));
  struct Case {
    const char* what;
    std::string bytes;
    long exitCode;
    size_t lines;
  } cases[] = {{"binary", binary, 0, 3},
               {"text mode", textMode, 0, 3},
               {"cut in the last record", binary.substr(0, binary.size() - 100), 1, 2},
               {"empty", std::string(), 0, 0}};
  for (const Case& c : cases) {
    std::wstring input = base + L".dat", output = base + L".out";
    ASSERT_TRUE(WriteFileBytes(input, c.bytes));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    long code;
    {
      ScopedFileHandle out(CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0,
                                       nullptr));
      ASSERT_TRUE(out);
      code = RunToEnd(g_decoder, L"\"" + input + L"\"", out.Get());
    }
    EXPECT_EQ(code, c.exitCode) << c.what;
    std::vector<std::string> lines = Lines(ReadFileBytes(output));
    ASSERT_EQ(lines.size(), c.lines) << c.what;
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], expected[i]) << c.what << " " << i;
    DeleteFileW(input.c_str());
    DeleteFileW(output.c_str());
  }
  EXPECT_EQ(RunToEnd(g_decoder, L"\"" + base + L".missing\""), 1);
  EXPECT_EQ(RunToEnd(g_decoder, L""), 2);
}

namespace {

// Serves the session's connected event without ever answering a request,
// until killed.
int FakeCollector(const std::wstring& session) {
  HKYSHAREMEM memory = nullptr;
  if (KyShareMemOpen(session.c_str(), 65536 + kShmHeaderSize, &memory) != KY_OK) return 3;
  HANDLE h = nullptr;
  ScopedHandle request, connected;
  if (KyEventCreate((session + kShmRequestSuffix).c_str(), &h) != KY_OK) return 3;
  request.Reset(h);
  if (KyEventCreate((session + kShmConnectedSuffix).c_str(), &h) != KY_OK) return 3;
  connected.Reset(h);
  for (int i = 0; i < 60 * 50; ++i) {  // a minute at most
    SetEvent(connected.Get());
    Sleep(20);
  }
  KyShareMemClose(memory);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--fake-collector=", 17) == 0) return FakeCollector(FromArgument(argv[i] + 17));
  }
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--collector=", 12) == 0) g_collector = FromArgument(argv[i] + 12);
    if (std::strncmp(argv[i], "--decoder=", 10) == 0) g_decoder = FromArgument(argv[i] + 10);
  }
  return RUN_ALL_TESTS();
}
