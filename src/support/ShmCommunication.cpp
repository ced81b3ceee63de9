#include "support/ShmCommunication.h"

#include <cstring>
#include <new>

#include "base/Status.h"
#include "support/KySync.h"

namespace corvane {
namespace {

uint32_t LastErrorOr(uint32_t fallback) {
  DWORD error = ::GetLastError();
  return error != 0 ? error : fallback;
}

void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Opens the named object, or else creates it.
uint32_t OpenOrCreateMutex(const std::wstring& name, ScopedHandle& out) {
  HANDLE h = nullptr;
  uint32_t status = KyMutexOpen(name.c_str(), &h);
  if (status != KY_OK) status = KyMutexCreate(name.c_str(), &h);
  if (status == KY_OK) out.Reset(h);
  return status;
}

uint32_t OpenOrCreateEvent(const std::wstring& name, ScopedHandle& out) {
  HANDLE h = nullptr;
  uint32_t status = KyEventOpen(name.c_str(), &h);
  if (status != KY_OK) status = KyEventCreate(name.c_str(), &h);
  if (status == KY_OK) out.Reset(h);
  return status;
}

// GenerateRecord: the channel objects of one session. The first failure
// returns its code; the objects opened so far close with the record.
uint32_t GenerateRecord(const std::wstring& name, uint32_t dataSize, std::shared_ptr<ShmSession>& out) {
  if (name.empty()) return KY_E_DATA_MISSING;
  if (dataSize > UINT32_MAX - kShmHeaderSize - sizeof(uint32_t)) return KY_E_INVALID_PARAMETER;
  std::shared_ptr<ShmSession> session;
  try {
    session = std::make_shared<ShmSession>();
    session->name = name;
  } catch (const std::bad_alloc&) {
    return KY_E_NO_MEMORY;
  }
  HKYSHAREMEM block = nullptr;
  uint32_t status = KyShareMemOpen(name.c_str(), dataSize + kShmHeaderSize, &block);
  if (status != KY_OK) return status;
  session->shareMemory.reset(block);
  try {
    if ((status = OpenOrCreateMutex(name + kShmMutexSuffix, session->communicationMutex)) != KY_OK ||
        (status = OpenOrCreateEvent(name + kShmRequestSuffix, session->requestEvent)) != KY_OK ||
        (status = OpenOrCreateEvent(name + kShmResponseSuffix, session->responseEvent)) != KY_OK ||
        (status = OpenOrCreateEvent(name + kShmConnectedSuffix, session->connectedEvent)) != KY_OK)
      return status;
  } catch (const std::bad_alloc&) {
    return KY_E_NO_MEMORY;
  }
  out = std::move(session);
  return KY_OK;
}

// Liveness: the collector sets the connected event again within 500 ms (or
// the shorter time left to a request). Returns the wait result.
uint32_t CheckLiveness(ShmSession& session, bool& connected, DWORD milliseconds = kShmLivenessMilliseconds) {
  connected = false;
  if (!::ResetEvent(session.connectedEvent.Get())) return LastErrorOr(KY_E_INVALID_PARAMETER);
  DWORD result = ::WaitForSingleObject(session.connectedEvent.Get(), milliseconds);
  connected = result == WAIT_OBJECT_0;
  return result;
}

// Serving side only: ask the worker to stop, give it four pauses of 50 ms.
void StopWorker(ShmSession& session) {
  if (!session.worker) return;
  session.serving = false;
  DWORD code = STILL_ACTIVE;
  for (int pause = 0;; ++pause) {
    if (!::GetExitCodeThread(session.worker.Get(), &code) || code != STILL_ACTIVE) break;
    if (pause == 4) {
      ::TerminateThread(session.worker.Get(), 22);
      break;
    }
    ::Sleep(50);
  }
  session.worker.Reset();
}

// Caller holds the shared-memory guard.
uint32_t ReadResponse(ShmSession& session, void* response, uint32_t responseSize) {
  uint8_t header[kShmHeaderSize];
  uint32_t status = KyShareMemRead(session.Handle(), 0, header, sizeof header);
  if (status != KY_OK) return status;
  uint32_t length = Get32(header + kShmHeaderLengthOffset);
  uint32_t offset = Get32(header + kShmHeaderDataOffsetOffset);
  if (responseSize < length) return KY_E_BUFFER_TOO_SMALL;
  if (length == 0) return KY_OK;
  // The collector's offset and length are checked against the data area here.
  return KyShareMemRead(session.Handle(), offset, response, length);
}

// Milliseconds left of a budget counted from construction (GetTickCount),
// never below 0.
class Deadline {
 public:
  explicit Deadline(DWORD milliseconds) : start_(::GetTickCount()), total_(milliseconds) {}
  DWORD Left() const {
    DWORD spent = ::GetTickCount() - start_;
    return spent >= total_ ? 0 : total_ - spent;
  }
  DWORD LeftAtMost(DWORD slice) const {
    DWORD left = Left();
    return left < slice ? left : slice;
  }

 private:
  DWORD start_;
  DWORD total_;
};

}  // namespace

CLock::CLock() {
  HANDLE h = nullptr;
  if (KyMutexCreate(nullptr, &h) == KY_OK) mutex_.Reset(h);
}

CLock::~CLock() = default;


std::shared_ptr<ShmSession> CCommShmSessionRecord::Find(HKYSESSION handle) {
  KyMutexGuard guard(lock_.Handle(), INFINITE);
  if (!guard.Held()) return nullptr;
  auto it = sessions_.find(handle);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<ShmSession> CCommShmSessionRecord::FindByName(const std::wstring& name) {
  KyMutexGuard guard(lock_.Handle(), INFINITE);
  if (!guard.Held()) return nullptr;
  for (const auto& entry : sessions_)
    if (entry.second->name == name) return entry.second;
  return nullptr;
}

bool CCommShmSessionRecord::Insert(const std::shared_ptr<ShmSession>& session) {
  KyMutexGuard guard(lock_.Handle(), INFINITE);
  if (!guard.Held()) return false;
  try {
    return sessions_.emplace(session->Handle(), session).second;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::shared_ptr<ShmSession> CCommShmSessionRecord::Remove(HKYSESSION handle) {
  KyMutexGuard guard(lock_.Handle(), INFINITE);
  if (!guard.Held()) return nullptr;
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return nullptr;
  std::shared_ptr<ShmSession> session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

size_t CCommShmSessionRecord::Count() {
  KyMutexGuard guard(lock_.Handle(), INFINITE);
  return sessions_.size();
}

CKyShmCommunication& CKyShmCommunication::Instance() {
  // Never destroyed: clients embedded in objects that outlive static
  // destruction (the logger) may still disconnect at process end.
  static CKyShmCommunication* instance = new CKyShmCommunication();
  return *instance;
}

uint32_t CKyShmCommunication::Connect(const CommShmConnectParams* params, uint32_t timeoutMilliseconds,
                                      HKYSESSION* out) {
  if (!params || !out) return KY_E_INVALID_PARAMETER;
  *out = nullptr;
  size_t nameLength = 0;
  while (nameLength < kShmMaxSessionName + 2 && params->sessionName[nameLength]) ++nameLength;
  if (nameLength == kShmMaxSessionName + 2) return KY_E_INVALID_PARAMETER;  // not terminated
  if (nameLength == 0) return KY_E_DATA_MISSING;

  std::shared_ptr<ShmSession> session;
  std::wstring name;
  try {
    name.assign(params->sessionName, nameLength);
  } catch (const std::bad_alloc&) {
    return KY_E_NO_MEMORY;
  }
  session = sessions_.FindByName(name);
  bool generated = false;
  if (!session) {
    uint32_t status = GenerateRecord(name, params->dataSize, session);
    if (status != KY_OK) return status;
    generated = true;
  }

  if (!::ResetEvent(session->connectedEvent.Get())) return LastErrorOr(KY_E_INVALID_PARAMETER);
  DWORD result = ::WaitForSingleObject(session->connectedEvent.Get(), timeoutMilliseconds);
  if (result != WAIT_OBJECT_0) return result;  // a generated record closes here

  if (generated && !sessions_.Insert(session)) return KY_E_UNKNOWN_SESSION;
  *out = session->Handle();
  return KY_OK;
}

uint32_t CKyShmCommunication::IsConnected(HKYSESSION handle, uint32_t* connected) {
  if (connected) *connected = 0;
  std::shared_ptr<ShmSession> session = sessions_.Find(handle);
  if (!session) return KY_E_UNKNOWN_SESSION;
  bool alive = false;
  uint32_t result = CheckLiveness(*session, alive);
  if (connected) *connected = alive ? 1 : 0;
  return result;
}

uint32_t CKyShmCommunication::Request(HKYSESSION handle, const void* data, uint32_t length, void* response,
                                      uint32_t responseSize) {
  if (!data) return KY_E_INVALID_PARAMETER;
  std::shared_ptr<ShmSession> session = sessions_.Find(handle);
  if (!session) return KY_E_UNKNOWN_SESSION;
  uint32_t dataArea = 0;
  uint32_t status = KyShareMemGetSize(session->Handle(), &dataArea);
  if (status != KY_OK) return status;
  if (static_cast<uint64_t>(length) + kShmHeaderSize > dataArea) return KY_E_REQUEST_TOO_LARGE;

  // Every wait below counts against one deadline: whoever holds the
  // channel's mutexes, or a collector that keeps saying it is there but
  // never answers, cannot hold the caller for longer.
  Deadline deadline(kShmRequestDeadlineMilliseconds);

  // One request at a time across every process that talks to this collector.
  status = KyMutexWait(session->communicationMutex.Get(), deadline.Left());
  if (status != KY_OK) return status;

  uint8_t header[kShmHeaderSize] = {};
  Put32(header + kShmHeaderKindOffset, kShmKindRequest);
  Put32(header + kShmHeaderLengthOffset, length);
  Put32(header + kShmHeaderDataOffsetOffset, kShmHeaderSize);
  status = KyShareMemLock(session->Handle(), deadline.Left());
  if (status == KY_OK) {
    status = KyShareMemWrite(session->Handle(), 0, header, sizeof header);
    if (status == KY_OK && length > 0) status = KyShareMemWrite(session->Handle(), kShmHeaderSize, data, length);
    KyShareMemUnlock(session->Handle());
  }

  if (status == KY_OK) {
    if (!::ResetEvent(session->responseEvent.Get()) || !::SetEvent(session->requestEvent.Get())) {
      status = LastErrorOr(KY_E_INVALID_PARAMETER);
    } else {
      bool alive = false;
      CheckLiveness(*session, alive, deadline.LeftAtMost(kShmLivenessMilliseconds));
      for (;;) {
        // Out of time counts as a collector that stopped answering.
        if (!alive || deadline.Left() == 0) {
          status = KY_E_COLLECTOR_GONE;
          break;
        }
        DWORD result =
            ::WaitForSingleObject(session->responseEvent.Get(), deadline.LeftAtMost(kShmLivenessMilliseconds));
        if (result == WAIT_OBJECT_0) {
          if (response) {
            status = KyShareMemLock(session->Handle(), deadline.Left());
            if (status == KY_OK) {
              status = ReadResponse(*session, response, responseSize);
              KyShareMemUnlock(session->Handle());
            }
          } else {
            status = KY_OK;
          }
          break;
        }
        if (result != WAIT_TIMEOUT) {
          status = LastErrorOr(KY_E_INVALID_PARAMETER);
          break;
        }
        CheckLiveness(*session, alive, deadline.LeftAtMost(kShmLivenessMilliseconds));
      }
    }
  }
  KyMutexRelease(session->communicationMutex.Get());
  return status;
}

uint32_t CKyShmCommunication::Disconnect(HKYSESSION handle) {
  std::shared_ptr<ShmSession> session = sessions_.Find(handle);
  if (!session) return KY_E_UNKNOWN_SESSION;
  StopWorker(*session);
  sessions_.Remove(handle);
  return KY_OK;  // the objects close with the last reference to the record
}

uint32_t Connect(const CommShmConnectParams* params, uint32_t timeoutMilliseconds, HKYSESSION* session) {
  return CKyShmCommunication::Instance().Connect(params, timeoutMilliseconds, session);
}
uint32_t IsConnected(HKYSESSION session, uint32_t* connected) {
  return CKyShmCommunication::Instance().IsConnected(session, connected);
}
uint32_t Request(HKYSESSION session, const void* data, uint32_t length, void* response, uint32_t responseSize) {
  return CKyShmCommunication::Instance().Request(session, data, length, response, responseSize);
}
uint32_t Disconnect(HKYSESSION session) { return CKyShmCommunication::Instance().Disconnect(session); }

}  // namespace corvane
