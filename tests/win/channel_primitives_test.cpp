// The log channel's primitives and session layer under Wine.
//
// ChannelXp.*: a prefix set to Windows XP, where names begin with "Global"
// and the channel works. ChannelNoNamespace.*: Wine's default version
// (Vista or later) without private namespaces, where every named object
// fails cleanly and the process goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "base/Status.h"
#include "core/log_record.h"
#include "support/IPCClient.h"
#include "support/KyNaming.h"
#include "support/KyShareMem.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"
#include "support/SupportLibrary.h"
#include "util/OsUtil.h"
#include "util/ScopedHandle.h"

using namespace corvane;

namespace {

std::wstring UniqueName(const wchar_t* what) {
  static int serial = 0;
  return std::wstring(L"CorvaneTest_") + what + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
         std::to_wstring(++serial);
}

struct ShareMemOwner {
  HKYSHAREMEM block = nullptr;
  ~ShareMemOwner() {
    if (block) KyShareMemClose(block);
  }
};

CommShmConnectParams Params(const std::wstring& name, uint32_t dataSize = 65536) {
  CommShmConnectParams params = {};
  params.version = 1;
  wcsncpy(params.sessionName, name.c_str(), kShmMaxSessionName);
  params.dataSize = dataSize;
  return params;
}

uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A collector in a thread: keeps setting the connected event and, when asked
// to, answers each request with a fixed response, remembering what came.
class FakeCollector {
 public:
  FakeCollector(const std::wstring& session, bool answer, std::string response = {})
      : answer_(answer), response_(std::move(response)) {
    HKYSHAREMEM block = nullptr;
    status_ = KyShareMemOpen(session.c_str(), 65536 + kShmHeaderSize, &block);
    memory_.block = block;
    if (status_ == KY_OK) status_ = OpenEvent(session + kShmRequestSuffix, request_);
    if (status_ == KY_OK) status_ = OpenEvent(session + kShmResponseSuffix, responseEvent_);
    if (status_ == KY_OK) status_ = OpenEvent(session + kShmConnectedSuffix, connected_);
    if (status_ == KY_OK) thread_ = std::thread([this] { Run(); });
  }
  ~FakeCollector() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  uint32_t Status() const { return status_; }
  int Requests() const { return requests_; }
  int Seen() const { return seen_; }  // requests signalled, answered or not
  std::vector<uint8_t> LastHeader() {
    std::lock_guard<std::mutex> lock(mutex_);
    return header_;
  }
  std::vector<uint8_t> LastData() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }
  HKYSHAREMEM Memory() const { return memory_.block; }

 private:
  static uint32_t OpenEvent(const std::wstring& name, ScopedHandle& out) {
    HANDLE h = nullptr;
    uint32_t status = KyEventOpen(name.c_str(), &h);
    if (status != KY_OK) status = KyEventCreate(name.c_str(), &h);
    out.Reset(h);
    return status;
  }

  void Run() {
    while (!stop_) {
      SetEvent(connected_.Get());
      if (WaitForSingleObject(request_.Get(), 20) != WAIT_OBJECT_0) continue;
      ++seen_;
      if (!answer_) {  // keeps saying it is there, never answers
        ResetEvent(request_.Get());
        continue;
      }
      std::vector<uint8_t> header(kShmHeaderSize);
      KyShareMemRead(memory_.block, 0, header.data(), kShmHeaderSize);
      uint32_t length = Get32(header.data() + kShmHeaderLengthOffset);
      std::vector<uint8_t> data(length);
      if (length) KyShareMemRead(memory_.block, Get32(header.data() + kShmHeaderDataOffsetOffset), data.data(), length);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        header_ = header;
        data_ = data;
      }
      uint8_t answer[kShmHeaderSize] = {};
      uint32_t responseLength = static_cast<uint32_t>(response_.size()), offset = kShmHeaderSize;
      std::memcpy(answer + kShmHeaderLengthOffset, &responseLength, 4);
      std::memcpy(answer + kShmHeaderDataOffsetOffset, &offset, 4);
      KyShareMemWrite(memory_.block, 0, answer, sizeof answer);
      if (responseLength) KyShareMemWrite(memory_.block, offset, response_.data(), responseLength);
      ++requests_;
      ResetEvent(request_.Get());
      SetEvent(responseEvent_.Get());
    }
  }

  bool answer_;
  std::string response_;
  uint32_t status_ = 0;
  ShareMemOwner memory_;
  ScopedHandle request_, responseEvent_, connected_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> seen_{0};
  std::mutex mutex_;
  std::vector<uint8_t> header_, data_;
  std::thread thread_;
};

// Opens and maps the namespace record of this process, read-only.
bool ReadNamespaceRecord(KyNamespaceRecord& record) {
  std::wstring name = L"Local\\TesselV2_MapFile_" + std::to_wstring(GetCurrentProcessId());
  ScopedHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  if (!mapping) return false;
  ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return false;
  std::memcpy(&record, view.Get(), sizeof record);
  return true;
}

std::wstring RecordObjectName(const wchar_t* kind) {
  return std::wstring(L"Local\\TesselV2_") + kind + L"_" + std::to_wstring(GetCurrentProcessId());
}

DWORD WINAPI RunTask(LPVOID parameter) {
  std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(parameter));
  (*task)();
  return 0;
}

// Runs work on a thread of its own and waits for it at most milliseconds.
// The faults tested with it are waits without end; a thread stuck in one
// still refers to the test's objects, so the program stops right there.
void ExpectFinishesWithin(DWORD milliseconds, const char* what, std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, RunTask, task, 0, nullptr);
  if (!thread) delete task;
  ASSERT_NE(thread, nullptr);
  ScopedHandle owner(thread);
  if (WaitForSingleObject(thread, milliseconds) != WAIT_OBJECT_0) {
    std::printf("FAILED: %s did not return within %lu ms\n", what, static_cast<unsigned long>(milliseconds));
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
  }
}

// Takes a named mutex on a thread of its own and keeps it until destroyed,
// as another process of the session could.
class MutexHolder {
 public:
  explicit MutexHolder(const std::wstring& fullName)
      : ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, fullName] {
      ScopedHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, fullName.c_str()));
      held_ = mutex && WaitForSingleObject(mutex.Get(), 5000) == WAIT_OBJECT_0;
      SetEvent(ready_.Get());
      WaitForSingleObject(release_.Get(), INFINITE);
      if (held_) ReleaseMutex(mutex.Get());
    });
    WaitForSingleObject(ready_.Get(), INFINITE);
  }
  ~MutexHolder() {
    SetEvent(release_.Get());
    thread_.join();
  }
  bool Held() const { return held_; }

 private:
  ScopedHandle ready_, release_;
  bool held_ = false;
  std::thread thread_;
};

std::wstring FullMutexName(const std::wstring& name) {
  wchar_t full[kKyObjectNameCapacity] = {};
  EXPECT_EQ(KyBuildObjectName(KyObjectKind::kMutex, name.c_str(), full, kKyObjectNameCapacity), KY_OK);
  return full;
}

}  // namespace

// ---------------------------------------------------------------- Windows XP

TEST(ChannelXp, NamesBeginWithGlobalAndAreCutToTheirBuffers) {
  ASSERT_EQ(GetOsVersionCode(), kOsWinXp) << "run in a prefix set to Windows XP";
  wchar_t name[kKyObjectNameCapacity];
  ASSERT_EQ(KyBuildObjectName(KyObjectKind::kEvent, L"S_Event_Request", name, kKyEventNameCapacity), KY_OK);
  EXPECT_STREQ(name, L"Global\\EventS_Event_Request");
  ASSERT_EQ(KyBuildObjectName(KyObjectKind::kMutex, L"M", name, kKyObjectNameCapacity), KY_OK);
  EXPECT_STREQ(name, L"Global\\MutexM");
  ASSERT_EQ(KyBuildObjectName(KyObjectKind::kShareMemory, L"B", name, kKyObjectNameCapacity), KY_OK);
  EXPECT_STREQ(name, L"Global\\SHARE_MEMORY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5B");

  std::wstring longName(400, L'x');
  ASSERT_EQ(KyBuildObjectName(KyObjectKind::kEvent, longName.c_str(), name, kKyEventNameCapacity), KY_OK);
  EXPECT_EQ(wcslen(name), kKyEventNameCapacity - 1);
  ASSERT_EQ(KyBuildObjectName(KyObjectKind::kMutex, longName.c_str(), name, kKyObjectNameCapacity), KY_OK);
  EXPECT_EQ(wcslen(name), kKyObjectNameCapacity - 1);
  EXPECT_EQ(KyBuildObjectName(KyObjectKind::kEvent, nullptr, name, 10), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyBuildObjectName(KyObjectKind::kEvent, L"x", name, 0), KY_E_INVALID_PARAMETER);
}

TEST(ChannelXp, ShareMemoryChecksOffsetsAndLengths) {
  std::wstring name = UniqueName(L"mem");
  ShareMemOwner mem;
  ASSERT_EQ(KyShareMemOpen(name.c_str(), 64, &mem.block), KY_OK);
  uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(KyShareMemWrite(mem.block, 64, bytes, 1), KY_E_OFFSET_OUTSIDE);
  EXPECT_EQ(KyShareMemWrite(mem.block, 60, bytes, 8), KY_E_RANGE_OUTSIDE);
  EXPECT_EQ(KyShareMemWrite(mem.block, 0xFFFFFFF0u, bytes, 8), KY_E_OFFSET_OUTSIDE);
  EXPECT_EQ(KyShareMemWrite(mem.block, 60, bytes, 4), KY_OK);
  EXPECT_EQ(KyShareMemRead(mem.block, 64, bytes, 1), KY_E_OFFSET_OUTSIDE);
  EXPECT_EQ(KyShareMemRead(mem.block, 60, bytes, 0xFFFFFFFFu), KY_E_RANGE_OUTSIDE);
  uint8_t back[4] = {};
  EXPECT_EQ(KyShareMemRead(mem.block, 60, back, 4), KY_OK);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);

  EXPECT_EQ(KyShareMemWrite(nullptr, 0, bytes, 1), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyShareMemRead(mem.block, 0, nullptr, 1), KY_E_INVALID_PARAMETER);
  uint32_t size = 0;
  EXPECT_EQ(KyShareMemGetSize(nullptr, &size), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyShareMemOpen(nullptr, 64, &mem.block), KY_E_INVALID_PARAMETER);
}

TEST(ChannelXp, SecondOpenSharesTheBlockAndReportsTheCreatorsSize) {
  std::wstring name = UniqueName(L"mem");
  ShareMemOwner first, second, third;
  ASSERT_EQ(KyShareMemOpen(name.c_str(), 100, &first.block), KY_OK);
  ASSERT_EQ(KyShareMemOpen(name.c_str(), 0, &second.block), KY_OK);
  ASSERT_EQ(KyShareMemOpen(name.c_str(), 5000, &third.block), KY_OK);
  uint32_t size = 0;
  ASSERT_EQ(KyShareMemGetSize(second.block, &size), KY_OK);
  EXPECT_EQ(size, 100u);
  ASSERT_EQ(KyShareMemGetSize(third.block, &size), KY_OK);
  EXPECT_EQ(size, 100u);

  const char text[] = "seen by every opener";
  ASSERT_EQ(KyShareMemWrite(first.block, 10, text, sizeof text), KY_OK);
  char back[sizeof text] = {};
  ASSERT_EQ(KyShareMemRead(second.block, 10, back, sizeof back), KY_OK);
  EXPECT_STREQ(back, text);

  // The block is the named mapping of the naming rule, size word first.
  std::wstring raw = L"Global\\SHARE_MEMORY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5" + name;
  ScopedHandle mapping(OpenFileMappingW(FILE_MAP_READ, FALSE, raw.c_str()));
  ASSERT_TRUE(mapping) << GetLastError();
  ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(view);
  EXPECT_EQ(Get32(static_cast<const uint8_t*>(view.Get())), 100u);
  EXPECT_STREQ(static_cast<const char*>(view.Get()) + 4 + 10, text);
}

TEST(ChannelXp, OpeningAMissingBlockWithoutSizeFails) {
  std::wstring name = UniqueName(L"mem");
  HKYSHAREMEM block = nullptr;
  EXPECT_EQ(KyShareMemOpen(name.c_str(), 0, &block), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(block, nullptr);
}

TEST(ChannelXp, MutexWaitReportsTimeOutAndTakesAbandonedMutexes) {
  std::wstring name = UniqueName(L"mutex");
  HANDLE raw = nullptr;
  ASSERT_EQ(KyMutexCreate(name.c_str(), &raw), KY_OK);
  ScopedHandle mutex(raw);
  HANDLE opened = nullptr;
  ASSERT_EQ(KyMutexOpen(name.c_str(), &opened), KY_OK);
  ScopedHandle second(opened);

  // A thread takes the mutex and ends without releasing it.
  std::thread([&] { EXPECT_EQ(KyMutexWait(mutex.Get(), 1000), KY_OK); }).join();
  EXPECT_EQ(KyMutexWait(second.Get(), 1000), KY_OK);  // abandoned, now ours

  std::atomic<uint32_t> other{0};
  std::thread([&] { other = KyMutexWait(mutex.Get(), 50); }).join();
  EXPECT_EQ(other.load(), KY_E_WAIT_FAILED);
  EXPECT_EQ(KyMutexRelease(second.Get()), KY_OK);
  EXPECT_EQ(KyMutexWait(nullptr, 0), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyMutexCreate(nullptr, nullptr), KY_E_INVALID_PARAMETER);
  EXPECT_NE(KyMutexOpen(UniqueName(L"absent").c_str(), &opened), KY_OK);
}

TEST(ChannelXp, TheInstanceMutexIsTheAdministratorsAndAnybodyElsesIsKnownAsSuch) {
  // The installer's own: owned by Administrators, so a second installer
  // trusts it.
  std::wstring name = UniqueName(L"instance");
  HANDLE raw = nullptr;
  ASSERT_EQ(KyMutexCreateAdminOnly(name.c_str(), &raw), KY_OK);
  ScopedHandle mine(raw);
  HANDLE opened = nullptr;
  bool trusted = false;
  ASSERT_EQ(KyMutexOpenChecked(name.c_str(), &opened, &trusted), KY_OK);
  CloseHandle(opened);
  EXPECT_TRUE(trusted);
  // Anybody may create a mutex of a name first (here with the default
  // security, which under Wine names no owner, and on Windows a standard
  // user's own): it is opened, and known to be no installer's.
  std::wstring squatted = UniqueName(L"squatted");
  wchar_t full[260] = {};
  ASSERT_EQ(KyBuildObjectName(KyObjectKind::kMutex, squatted.c_str(), full, 260), KY_OK);
  ScopedHandle squatter(CreateMutexW(nullptr, FALSE, full));
  ASSERT_TRUE(squatter);
  ASSERT_EQ(KyMutexOpenChecked(squatted.c_str(), &opened, &trusted), KY_OK);
  CloseHandle(opened);
  EXPECT_FALSE(trusted);
  EXPECT_NE(KyMutexOpenChecked(UniqueName(L"absent").c_str(), &opened, &trusted), KY_OK);
}

TEST(ChannelXp, EventsAreManualResetAndOpenable) {
  std::wstring name = UniqueName(L"event");
  HANDLE raw = nullptr;
  ASSERT_EQ(KyEventCreate(name.c_str(), &raw), KY_OK);
  ScopedHandle event(raw);
  ASSERT_EQ(KyEventOpen(name.c_str(), &raw), KY_OK);
  ScopedHandle opened(raw);
  EXPECT_EQ(WaitForSingleObject(event.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(opened.Get()));
  EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);  // stays set
  ScopedHandle byRawName(OpenEventW(SYNCHRONIZE, FALSE, (L"Global\\Event" + name).c_str()));
  EXPECT_TRUE(byRawName);
}

TEST(ChannelXp, ConnectWithoutCollectorTimesOutAndLeavesNothing) {
  std::wstring name = UniqueName(L"session");
  CommShmConnectParams params = Params(name);
  HKYSESSION session = reinterpret_cast<HKYSESSION>(1);
  size_t before = CKyShmCommunication::Instance().SessionCount();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Connect(&params, 200, &session), static_cast<uint32_t>(WAIT_TIMEOUT));
  long long elapsed = MillisecondsSince(start);
  std::printf("Connect without collector returned after %lld ms\n", elapsed);
  EXPECT_GE(elapsed, 180);
  EXPECT_EQ(session, nullptr);
  EXPECT_EQ(CKyShmCommunication::Instance().SessionCount(), before);
  // The objects it created are closed again.
  HKYSHAREMEM block = nullptr;
  EXPECT_EQ(KyShareMemOpen(name.c_str(), 0, &block), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST(ChannelXp, SessionCallsRejectUnknownSessionsAndEmptyNames) {
  HKYSESSION unknown = reinterpret_cast<HKYSESSION>(0x1234);
  uint32_t connected = 7;
  char data[4] = {};
  EXPECT_EQ(Disconnect(unknown), KY_E_UNKNOWN_SESSION);
  EXPECT_EQ(Disconnect(nullptr), KY_E_UNKNOWN_SESSION);
  EXPECT_EQ(IsConnected(unknown, &connected), KY_E_UNKNOWN_SESSION);
  EXPECT_EQ(connected, 0u);
  EXPECT_EQ(Request(unknown, data, sizeof data, nullptr, 0), KY_E_UNKNOWN_SESSION);
  EXPECT_EQ(Request(unknown, nullptr, 0, nullptr, 0), KY_E_INVALID_PARAMETER);
  CommShmConnectParams empty = Params(L"");
  HKYSESSION session = nullptr;
  EXPECT_EQ(Connect(&empty, 200, &session), KY_E_DATA_MISSING);
  EXPECT_EQ(Connect(nullptr, 200, &session), KY_E_INVALID_PARAMETER);
}

TEST(ChannelXp, RequestTooLargeForTheDataAreaTouchesNothing) {
  std::wstring name = UniqueName(L"session");
  FakeCollector collector(name, /*answer=*/false);
  ASSERT_EQ(collector.Status(), KY_OK);
  uint32_t area = 0;
  ASSERT_EQ(KyShareMemGetSize(collector.Memory(), &area), KY_OK);
  ASSERT_EQ(area, 65792u);
  std::vector<uint8_t> pattern(area, 0xAB);
  ASSERT_EQ(KyShareMemWrite(collector.Memory(), 0, pattern.data(), area), KY_OK);

  CommShmConnectParams params = Params(name);
  HKYSESSION session = nullptr;
  ASSERT_EQ(Connect(&params, 2000, &session), KY_OK);
  std::vector<uint8_t> big(65537, 0x11);
  EXPECT_EQ(Request(session, big.data(), 65537, nullptr, 0), KY_E_REQUEST_TOO_LARGE);
  EXPECT_EQ(Request(session, nullptr, 0, nullptr, 0), KY_E_INVALID_PARAMETER);

  std::vector<uint8_t> after(area);
  ASSERT_EQ(KyShareMemRead(collector.Memory(), 0, after.data(), area), KY_OK);
  EXPECT_TRUE(after == pattern);
  EXPECT_EQ(collector.Requests(), 0);
  EXPECT_EQ(Disconnect(session), KY_OK);
}

TEST(ChannelXp, RequestWritesHeaderAndDataAndReadsTheResponse) {
  std::wstring name = UniqueName(L"session");
  FakeCollector collector(name, /*answer=*/true, "pong!");
  ASSERT_EQ(collector.Status(), KY_OK);
  CommShmConnectParams params = Params(name);
  HKYSESSION session = nullptr;
  size_t before = CKyShmCommunication::Instance().SessionCount();
  ASSERT_EQ(Connect(&params, 2000, &session), KY_OK);
  ASSERT_NE(session, nullptr);
  HKYSESSION again = nullptr;
  ASSERT_EQ(Connect(&params, 2000, &again), KY_OK);
  EXPECT_EQ(again, session);  // the existing record is reused
  EXPECT_EQ(CKyShmCommunication::Instance().SessionCount(), before + 1);
  uint32_t connected = 0;
  EXPECT_EQ(IsConnected(session, &connected), KY_OK);
  EXPECT_EQ(connected, 1u);

  // The largest request that fits: 65536 bytes after the 256-byte header.
  std::vector<uint8_t> data(65536);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  char response[16] = {};
  ASSERT_EQ(Request(session, data.data(), 65536, response, sizeof response), KY_OK);
  EXPECT_STREQ(response, "pong!");
  std::vector<uint8_t> header = collector.LastHeader();
  ASSERT_EQ(header.size(), kShmHeaderSize);
  EXPECT_EQ(Get32(&header[0]), 0u);
  EXPECT_EQ(Get32(&header[8]), 2u);
  EXPECT_EQ(Get32(&header[16]), 65536u);
  EXPECT_EQ(Get32(&header[20]), 256u);
  EXPECT_TRUE(collector.LastData() == data);

  char small[2] = {};
  EXPECT_EQ(Request(session, "x", 1, small, sizeof small), KY_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(Request(session, "y", 1, nullptr, 0), KY_OK);
  EXPECT_EQ(collector.Requests(), 3);

  EXPECT_EQ(Disconnect(session), KY_OK);
  EXPECT_EQ(Disconnect(session), KY_E_UNKNOWN_SESSION);
  EXPECT_EQ(CKyShmCommunication::Instance().SessionCount(), before);
}

TEST(ChannelXp, ClientTakesSessionNamesOfAtMost128Characters) {
  CIPCClient client;
  std::vector<uint8_t> message(logrec::kMessageSize, 0);  // count 0: a probe
  EXPECT_FALSE(client.SetSessionName(nullptr));
  EXPECT_FALSE(client.SetSessionName(std::wstring(129, L'n').c_str()));

  // 128 characters reach a collector of that name. This is the only test of
  // the program that lets a client connect: the 5000 ms between connection
  // checks are counted for the whole process.
  std::wstring name = UniqueName(L"c");
  name += std::wstring(128 - name.size(), L'n');
  FakeCollector collector(name, /*answer=*/true);
  ASSERT_EQ(collector.Status(), KY_OK);
  ASSERT_TRUE(client.SetSessionName(name.c_str()));
  EXPECT_TRUE(client.Send(message.data()));
  EXPECT_TRUE(client.Send(message.data()));
  EXPECT_FALSE(client.Send(nullptr));
  EXPECT_EQ(collector.Requests(), 2);
  std::vector<uint8_t> received = collector.LastData();
  EXPECT_EQ(received.size(), logrec::kMessageSize);

  CIPCClient unnamed;
  EXPECT_FALSE(unnamed.SetSessionName(std::wstring(129, L'n').c_str()));
  EXPECT_FALSE(unnamed.Send(message.data()));  // not initialised: no session
  EXPECT_EQ(collector.Requests(), 2);
}

// ------------------------------------------- Vista and later without namespaces

TEST(ChannelNoNamespace, NamedObjectsFailCleanly) {
  ASSERT_GE(static_cast<uint32_t>(GetOsVersionCode()), static_cast<uint32_t>(kOsVista))
      << "run in a prefix with Wine's default (post-Vista) version";
  // Wine exports none of the namespace functions the channel needs.
  EXPECT_EQ(KyNamespaceStartup(), KY_E_INVALID_PARAMETER);

  wchar_t name[kKyObjectNameCapacity] = L"untouched";
  EXPECT_EQ(KyBuildObjectName(KyObjectKind::kEvent, L"x", name, kKyEventNameCapacity), KY_E_INVALID_PARAMETER);
  EXPECT_STREQ(name, L"");
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_EQ(KyMutexCreate(L"named", &h), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(KyEventCreate(L"named", &h), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(KyEventOpen(L"named", &h), KY_E_INVALID_PARAMETER);
  HKYSHAREMEM block = nullptr;
  EXPECT_EQ(KyShareMemOpen(L"named", 64, &block), KY_E_INVALID_PARAMETER);

  // The process's own locks need no name and still work.
  ASSERT_EQ(KyMutexCreate(nullptr, &h), KY_OK);
  ScopedHandle lock(h);
  EXPECT_EQ(KyMutexWait(lock.Get(), 0), KY_OK);
  EXPECT_EQ(KyMutexRelease(lock.Get()), KY_OK);

  // The session layer and the client give up before waiting for a
  // collector (a wait would end in 258).
  CommShmConnectParams params = Params(L"{CBF824D9-7526-4a1b-8105-BC0F0A0C7C14}");
  HKYSESSION session = nullptr;
  EXPECT_EQ(Connect(&params, 200, &session), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(CKyShmCommunication::Instance().SessionCount(), 0u);
  CIPCClient client;
  ASSERT_TRUE(client.SetSessionName(L"{CBF824D9-7526-4a1b-8105-BC0F0A0C7C14}"));
  std::vector<uint8_t> message(logrec::kMessageSize, 0);
  EXPECT_FALSE(client.Send(message.data()));
  EXPECT_FALSE(client.Send(message.data()));
}

TEST(ChannelNoNamespace, RecordKeepsItsNamesAndNoHandles) {
  ASSERT_GE(static_cast<uint32_t>(GetOsVersionCode()), static_cast<uint32_t>(kOsVista));
  KyNamespaceStartup();
  KyNamespaceRecord record = {};
  ASSERT_TRUE(ReadNamespaceRecord(record)) << "the per-process record lives as long as the process";
  EXPECT_EQ(record.kernel32, reinterpret_cast<uintptr_t>(GetModuleHandleW(L"kernel32.dll")));
  EXPECT_EQ(record.boundary, 0u);
  EXPECT_EQ(record.nameSpace, 0u);
  EXPECT_STREQ(record.boundaryName, "BOUNDARY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5");
  EXPECT_STREQ(record.alias, "NAMESPACE_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5");
  KyNamespaceRecord copy = {};
  EXPECT_EQ(KyNamespaceSetUp(&copy), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(std::memcmp(&copy, &record, sizeof copy), 0);

  KyNamespaceCleanup();
  KyNamespaceCleanup();  // twice: nothing left to close
  ASSERT_TRUE(ReadNamespaceRecord(record));
  EXPECT_EQ(record.nameSpace, 0u);
}

// ------------------------------------------------ the process's namespace record
// Each test in a process of its own (the record is made once per process),
// at Wine's default version, where naming sets the namespace up. Wine has
// no namespace functions, so every set-up ends in 0xE0600007 once it gets
// that far.

TEST(NamespaceRecord, ObjectsMadeBeforehandByAnotherProcessAreRefused) {
  ASSERT_GE(static_cast<uint32_t>(GetOsVersionCode()), static_cast<uint32_t>(kOsVista));
  wchar_t name[kKyEventNameCapacity];
  {
    ScopedHandle squatter(CreateMutexW(nullptr, FALSE, RecordObjectName(L"Mutex").c_str()));
    ASSERT_TRUE(squatter);
    EXPECT_EQ(KyNamespaceSetUp(nullptr), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  }
  {
    // A record with handles, a kernel32 and a prefix of the squatter's choice.
    ScopedHandle squatter(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1024,
                                             RecordObjectName(L"MapFile").c_str()));
    ASSERT_TRUE(squatter);
    ScopedMappedView view(MapViewOfFile(squatter.Get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    KyNamespaceRecord planted = {};
    planted.kernel32 = 0x10000000;
    planted.boundary = 0x2222;
    planted.nameSpace = 0x3333;
    std::strcpy(planted.boundaryName, "Planted");
    std::strcpy(planted.alias, "Global");
    std::memcpy(view.Get(), &planted, sizeof planted);

    KyNamespaceRecord copy = {};
    EXPECT_EQ(KyNamespaceSetUp(&copy), static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(copy.nameSpace, 0u);
    EXPECT_EQ(copy.boundary, 0u);
    std::wcscpy(name, L"untouched");
    EXPECT_EQ(KyBuildObjectName(KyObjectKind::kEvent, L"x", name, kKyEventNameCapacity),
              static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
    EXPECT_STREQ(name, L"") << "no name under the planted prefix";
  }
  // With the squatters gone the process makes its own record.
  EXPECT_EQ(KyNamespaceSetUp(nullptr), KY_E_INVALID_PARAMETER);
  KyNamespaceRecord record = {};
  ASSERT_TRUE(ReadNamespaceRecord(record));
  EXPECT_STREQ(record.boundaryName, "BOUNDARY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5");
  EXPECT_STREQ(record.alias, "NAMESPACE_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5");
  EXPECT_EQ(record.nameSpace, 0u);
}

TEST(NamespaceRecord, HandlesWrittenIntoTheRecordAreNeverUsed) {
  ASSERT_GE(static_cast<uint32_t>(GetOsVersionCode()), static_cast<uint32_t>(kOsVista));
  // A module exporting ClosePrivateNamespace and DeleteBoundaryDescriptor
  // that count their calls: the kernel32 another process would name.
  wchar_t path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_TRUE(length > 0 && length < MAX_PATH);
  std::wstring planted(path);
  planted = planted.substr(0, planted.rfind(L'\\') + 1) + L"corvane_channel_planted.dll";
  HMODULE module = LoadLibraryW(planted.c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  using PlantedCallsFn = LONG(WINAPI*)(HANDLE*);
  auto plantedCalls = reinterpret_cast<PlantedCallsFn>(reinterpret_cast<void*>(GetProcAddress(module, "PlantedCalls")));
  ASSERT_NE(plantedCalls, nullptr);
  ASSERT_NE(GetProcAddress(module, "ClosePrivateNamespace"), nullptr);
  ASSERT_NE(GetProcAddress(module, "DeleteBoundaryDescriptor"), nullptr);

  EXPECT_EQ(KyNamespaceSetUp(nullptr), KY_E_INVALID_PARAMETER);  // the record exists now
  // Another process opens the record and writes its own values into it.
  ScopedHandle mapping(OpenFileMappingW(FILE_MAP_WRITE, FALSE, RecordObjectName(L"MapFile").c_str()));
  ASSERT_TRUE(mapping) << GetLastError();
  ScopedMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(view);
  auto* record = static_cast<KyNamespaceRecord*>(view.Get());
  record->kernel32 = static_cast<KyRecordHandle>(reinterpret_cast<uintptr_t>(module));
  record->boundary = 0x2222;
  record->nameSpace = 0x3333;

  // The set-up still knows it has no namespace, and the clean-up closes
  // nothing it did not open.
  KyNamespaceRecord copy = {};
  EXPECT_EQ(KyNamespaceSetUp(&copy), KY_E_INVALID_PARAMETER);
  EXPECT_EQ(copy.nameSpace, 0u);
  EXPECT_EQ(copy.boundary, 0u);
  EXPECT_EQ(copy.kernel32, reinterpret_cast<uintptr_t>(GetModuleHandleW(L"kernel32.dll")));
  KyNamespaceCleanup();
  HANDLE last = nullptr;
  EXPECT_EQ(plantedCalls(&last), 0) << "called with " << last;
  FreeLibrary(module);
}

TEST(NamespaceRecord, AHeldRecordMutexHoldsNothingUp) {
  ASSERT_GE(static_cast<uint32_t>(GetOsVersionCode()), static_cast<uint32_t>(kOsVista));
  EXPECT_EQ(KyNamespaceStartup(), KY_E_INVALID_PARAMETER);
  MutexHolder holder(RecordObjectName(L"Mutex"));
  ASSERT_TRUE(holder.Held());
  uint32_t setUp = 0, built = 0, again = 0;
  ExpectFinishesWithin(20000, "the namespace set-up, naming and clean-up", [&] {
    setUp = KyNamespaceSetUp(nullptr);
    wchar_t name[kKyEventNameCapacity];
    built = KyBuildObjectName(KyObjectKind::kEvent, L"x", name, kKyEventNameCapacity);
    KyNamespaceCleanup();
    again = KyNamespaceStartup();
  });
  EXPECT_EQ(setUp, KY_E_INVALID_PARAMETER);
  EXPECT_EQ(built, KY_E_INVALID_PARAMETER);
  EXPECT_EQ(again, KY_E_INVALID_PARAMETER);
}

// ------------------------------------ a channel that somebody else stalls (XP)

TEST(ChannelStall, RequestGivesUpOnMutexesSomebodyElseHolds) {
  ASSERT_EQ(GetOsVersionCode(), kOsWinXp) << "run in a prefix set to Windows XP";
  std::wstring name = UniqueName(L"held");
  FakeCollector collector(name, /*answer=*/true);
  ASSERT_EQ(collector.Status(), KY_OK);
  CommShmConnectParams params = Params(name);
  HKYSESSION session = nullptr;
  ASSERT_EQ(Connect(&params, 2000, &session), KY_OK);
  // The communication mutex of every client, and the shared memory's guard.
  for (const std::wstring& mutex : {name + kShmMutexSuffix, L"ShareMemoryMutext_" + name}) {
    MutexHolder holder(FullMutexName(mutex));
    ASSERT_TRUE(holder.Held());
    uint32_t result = 0;
    ExpectFinishesWithin(20000, "a request while another process holds a channel mutex",
                         [&] { result = Request(session, "x", 1, nullptr, 0); });
    EXPECT_EQ(result, KY_E_WAIT_FAILED);
  }
  EXPECT_EQ(collector.Seen(), 0);
  // Released again, the session serves as before.
  EXPECT_EQ(Request(session, "y", 1, nullptr, 0), KY_OK);
  EXPECT_EQ(collector.Requests(), 1);
  EXPECT_EQ(Disconnect(session), KY_OK);
}

TEST(ChannelStall, RequestToACollectorThatNeverAnswersEnds) {
  ASSERT_EQ(GetOsVersionCode(), kOsWinXp) << "run in a prefix set to Windows XP";
  std::wstring name = UniqueName(L"mute");
  FakeCollector collector(name, /*answer=*/false);  // alive, but never answers
  ASSERT_EQ(collector.Status(), KY_OK);
  CommShmConnectParams params = Params(name);
  HKYSESSION session = nullptr;
  ASSERT_EQ(Connect(&params, 2000, &session), KY_OK);
  uint32_t first = 0, second = 0;
  ExpectFinishesWithin(20000, "two requests to a collector that never answers", [&] {
    first = Request(session, "x", 1, nullptr, 0);
    second = Request(session, "y", 1, nullptr, 0);  // the first let go of the mutex
  });
  EXPECT_EQ(first, KY_E_COLLECTOR_GONE);
  EXPECT_EQ(second, KY_E_COLLECTOR_GONE);
  EXPECT_EQ(collector.Seen(), 2);
  EXPECT_EQ(Disconnect(session), KY_OK);
}

// In a process of its own: the connection checks are counted per process.
TEST(LoggerStall, WriteLogGivesUpOnACollectorThatNeverAnswers) {
  ASSERT_EQ(GetOsVersionCode(), kOsWinXp) << "run in a prefix set to Windows XP";
  FakeCollector collector(kLoggerSessionName, /*answer=*/false);
  ASSERT_EQ(collector.Status(), KY_OK);
  ASSERT_EQ(SupportLibraryStartup(), 0);
  // Eleven records make the logger flush.
  auto logEleven = [](int round) {
    for (int i = 0; i < 11; ++i) WriteLog(1, ".\\Test", __LINE__, "round %d, record %d", round, i);
  };

  auto start = std::chrono::steady_clock::now();
  ExpectFinishesWithin(20000, "WriteLog with a collector that never answers", [&] { logEleven(1); });
  EXPECT_EQ(collector.Seen(), 1) << "the flush's probe, which ran out of time";
  // The session is dead: the records are dropped without another request.
  ExpectFinishesWithin(20000, "WriteLog after a stalled request", [&] { logEleven(2); });
  EXPECT_EQ(collector.Seen(), 1);

  // The next connection check (5000 ms after the first) connects again;
  // the second stalled request makes the client give up for good.
  long long wait = 5500 - MillisecondsSince(start);
  if (wait > 0) Sleep(static_cast<DWORD>(wait));
  ExpectFinishesWithin(20000, "WriteLog at the next connection check", [&] { logEleven(3); });
  EXPECT_EQ(collector.Seen(), 2);
  Sleep(5500);
  ExpectFinishesWithin(20000, "WriteLog after the client gave up", [&] {
    logEleven(4);
    SupportLibraryCleanup();  // the destructor's flush
  });
  EXPECT_EQ(collector.Seen(), 2);
}
