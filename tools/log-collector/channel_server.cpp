#include "channel_server.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "log_lines.h"
#include "support/KySync.h"
#include "support/ShmCommunication.h"

namespace corvane::logcollect {
namespace {

constexpr uint32_t kDataArea = 65536 + kShmHeaderSize;
constexpr uint32_t kKindResponse = 3;
// Well inside the client's 500 ms liveness wait, and short because every
// request waits for the next beat: each request resets the event first.
constexpr DWORD kHeartbeatMilliseconds = 2;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

uint32_t OpenOrCreateMutex(const std::wstring& name, ScopedHandle& out) {
  HANDLE h = nullptr;
  uint32_t status = KyMutexOpen(name.c_str(), &h);
  if (status != 0) status = KyMutexCreate(name.c_str(), &h);
  if (status == 0) out.Reset(h);
  return status;
}

uint32_t OpenOrCreateEvent(const std::wstring& name, ScopedHandle& out) {
  HANDLE h = nullptr;
  uint32_t status = KyEventOpen(name.c_str(), &h);
  if (status != 0) status = KyEventCreate(name.c_str(), &h);
  if (status == 0) out.Reset(h);
  return status;
}

}  // namespace

void ChannelServer::Closer::operator()(KyShareMem* block) const { KyShareMemClose(block); }

ChannelServer::ChannelServer() = default;
ChannelServer::~ChannelServer() = default;

uint32_t ChannelServer::Open(const std::wstring& session) {
  HKYSHAREMEM block = nullptr;
  uint32_t status = KyShareMemOpen(session.c_str(), kDataArea, &block);
  if (status != 0) return status;
  memory_.reset(block);
  if ((status = KyShareMemGetSize(block, &areaSize_)) != 0) return status;
  if (areaSize_ < kShmHeaderSize) return ERROR_INVALID_DATA;
  if ((status = OpenOrCreateMutex(session + kShmMutexSuffix, communicationMutex_)) != 0 ||
      (status = OpenOrCreateEvent(session + kShmRequestSuffix, request_)) != 0 ||
      (status = OpenOrCreateEvent(session + kShmResponseSuffix, response_)) != 0 ||
      (status = OpenOrCreateEvent(session + kShmConnectedSuffix, connected_)) != 0)
    return status;
  return 0;
}

int ChannelServer::Serve(HANDLE stop, DWORD maxMilliseconds, bool answerFirst, const Handler& handle) {
  // The client resets the connected event and expects it set again within
  // 500 ms, also while a request is being written out: a thread of its own
  // keeps setting it while the collector serves.
  ScopedHandle quit(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!quit) return 1;
  HANDLE connected = connected_.Get();
  HANDLE quitHandle = quit.Get();
  std::thread heartbeat([connected, quitHandle] {
    do {
      ::SetEvent(connected);
    } while (::WaitForSingleObject(quitHandle, kHeartbeatMilliseconds) == WAIT_TIMEOUT);
  });

  const DWORD started = ::GetTickCount();
  int rc = 0;
  HANDLE waits[2] = {stop, request_.Get()};
  for (;;) {
    DWORD timeout = INFINITE;
    if (maxMilliseconds != INFINITE) {
      const DWORD elapsed = ::GetTickCount() - started;
      if (elapsed >= maxMilliseconds) break;
      timeout = maxMilliseconds - elapsed;
    }
    const DWORD result = ::WaitForMultipleObjects(2, waits, FALSE, timeout);
    if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) break;
    if (result != WAIT_OBJECT_0 + 1) {
      rc = 1;
      break;
    }
    ::SetEvent(connected);  // the client's liveness check follows its request
    // A malformed request is answered too (the client must not wait in
    // vain) and reaches the handler as a warning.
    std::vector<uint8_t> data;
    std::string warning;
    bool ok = ReadRequest(data, warning);
    if (answerFirst) Answer();
    std::vector<logrec::Record> records;
    if (ok) ok = DecodeMessage(data.data(), data.size(), records, warning);
    if (!ok) records.clear();
    handle(records, ok ? std::string() : warning);
    if (!answerFirst) Answer();
  }

  ::SetEvent(quitHandle);
  heartbeat.join();
  // Clients see at once that nobody serves any more.
  ::ResetEvent(connected);
  return rc;
}

bool ChannelServer::ReadRequest(std::vector<uint8_t>& data, std::string& warning) {
  HKYSHAREMEM block = memory_.get();
  uint32_t status = KyShareMemLock(block);
  if (status != 0) {
    warning = "cannot lock the shared memory (" + Hex(status) + ")";
    return false;
  }
  // Copy out under the guard; everything is checked on the copy.
  uint8_t header[kShmHeaderSize] = {};
  bool ok = false;
  status = KyShareMemRead(block, 0, header, sizeof header);
  RequestData request;
  if (status != 0) {
    warning = "cannot read the request header (" + Hex(status) + ")";
  } else if (ParseRequestHeader(header, sizeof header, areaSize_, request, warning)) {
    if (request.kind != kShmKindRequest) {
      warning = "request of unknown kind " + std::to_string(request.kind);
    } else {
      data.resize(request.length);
      status = request.length == 0 ? 0 : KyShareMemRead(block, request.offset, data.data(), request.length);
      if (status != 0) {
        warning = "cannot read the request data (" + Hex(status) + ")";
      } else {
        ok = true;
      }
    }
  }
  KyShareMemUnlock(block);
  return ok;
}

void ChannelServer::Answer() {
  uint8_t header[kShmHeaderSize] = {};
  uint32_t kind = kKindResponse, length = 0, offset = kShmHeaderSize;
  std::memcpy(header + kShmHeaderKindOffset, &kind, 4);
  std::memcpy(header + kShmHeaderLengthOffset, &length, 4);
  std::memcpy(header + kShmHeaderDataOffsetOffset, &offset, 4);
  uint32_t status = KyShareMemWrite(memory_.get(), 0, header, sizeof header);
  if (status != 0) std::fprintf(stderr, "log channel: cannot write the response header (0x%08X)\n", status);
  // Reset the request before answering: once the response is set, the
  // client releases the channel and the next client may set the request
  // event again at once.
  // The client checks that the collector is alive (it resets the connected
  // event and waits for it) right after posting its request: signal it
  // together with the answer, so no request waits for the next beat.
  ::SetEvent(connected_.Get());
  if (!::ResetEvent(request_.Get()) || !::SetEvent(response_.Get()))
    std::fprintf(stderr, "log channel: cannot answer the request (error %lu)\n", ::GetLastError());
}

}  // namespace corvane::logcollect
