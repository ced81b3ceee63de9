// The session layer of the log channel: a client connects to a collector by
// session name, sends requests through shared memory and waits for the
// collector's answer.
//
// Channel objects of a session S (each named by the naming rule):
//   shared memory   S                          data area of data size + 256
//   mutex           S + "_Mutex_Communication" one request at a time, all processes
//   events          S + "_Event_Request", "_Event_Response", "_Event_Connected"
//                   (manual reset; the collector keeps setting "connected"
//                   while it serves, the client resets it and waits)
// A request is a 256-byte header at offset 0 of the data area (kind 2 at
// offset 8, data length at 16, data offset 256 at 20) and the data at 256.
//
// Status: 0, a Win32 error code or wait result, or a code of base/Status.h.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "support/KyShareMem.h"
#include "util/ScopedHandle.h"

namespace corvane {

inline constexpr uint32_t kShmHeaderSize = 256;
inline constexpr uint32_t kShmHeaderKindOffset = 8;
inline constexpr uint32_t kShmHeaderLengthOffset = 16;
inline constexpr uint32_t kShmHeaderDataOffsetOffset = 20;
inline constexpr uint32_t kShmKindRequest = 2;
inline constexpr uint32_t kShmLivenessMilliseconds = 500;
// The longest a request lasts, its waits for the mutexes included.
inline constexpr uint32_t kShmRequestDeadlineMilliseconds = 2000;
inline constexpr size_t kShmMaxSessionName = 128;

inline constexpr wchar_t kShmMutexSuffix[] = L"_Mutex_Communication";
inline constexpr wchar_t kShmRequestSuffix[] = L"_Event_Request";
inline constexpr wchar_t kShmResponseSuffix[] = L"_Event_Response";
inline constexpr wchar_t kShmConnectedSuffix[] = L"_Event_Connected";

// Connection parameters (532 bytes). The two leading words are not read by
// the session layer.
struct CommShmConnectParams {
  uint32_t version;                             // 1
  uint32_t flags;                               // 0
  uint8_t reserved[260];
  wchar_t sessionName[kShmMaxSessionName + 2];  // NUL-terminated
  uint32_t dataSize;                            // 65536 for the logger
};
static_assert(sizeof(CommShmConnectParams) == 532, "connection parameters layout");
static_assert(offsetof(CommShmConnectParams, sessionName) == 268, "connection parameters layout");
static_assert(offsetof(CommShmConnectParams, dataSize) == 528, "connection parameters layout");

// A session is named by its shared-memory handle.
using HKYSESSION = HKYSHAREMEM;

// An unnamed mutex (KyMutexCreate) guarding a process's own table.
class CLock {
 public:
  CLock();
  ~CLock();
  CLock(const CLock&) = delete;
  CLock& operator=(const CLock&) = delete;
  // Null when the mutex could not be created (then it is never held).
  HANDLE Handle() const { return mutex_.Get(); }

 private:
  ScopedHandle mutex_;
};

// One connected session: the channel objects, and on a serving side its
// worker thread (a client leaves those two empty).
struct ShmSession {
  struct ShareMemCloser {
    void operator()(KyShareMem* block) const { KyShareMemClose(block); }
  };
  std::unique_ptr<KyShareMem, ShareMemCloser> shareMemory;
  ScopedHandle communicationMutex;
  ScopedHandle requestEvent;
  ScopedHandle responseEvent;
  std::wstring name;
  ScopedHandle connectedEvent;
  std::atomic<bool> serving{false};  // the worker runs while this is set
  ScopedHandle worker;

  HKYSESSION Handle() const { return shareMemory.get(); }
};

// The session table: session handle → session record. Lookups hand out
// shared ownership, so a record stays valid for a request in progress even
// when another thread disconnects it meanwhile.
class CCommShmSessionRecord {
 public:
  std::shared_ptr<ShmSession> Find(HKYSESSION handle);
  std::shared_ptr<ShmSession> FindByName(const std::wstring& name);
  bool Insert(const std::shared_ptr<ShmSession>& session);
  std::shared_ptr<ShmSession> Remove(HKYSESSION handle);
  size_t Count();

 private:
  CLock lock_;
  std::map<HKYSESSION, std::shared_ptr<ShmSession>> sessions_;
};

class CKyShmCommunication {
 public:
  // The process-wide instance; it lives until the process ends.
  static CKyShmCommunication& Instance();

  // Finds or creates the session's objects, resets the connected event and
  // waits up to timeout milliseconds for a collector to set it. 0 (session
  // handle stored), the wait result (258 on time-out; a record created here
  // is destroyed again), 0xE0600003 for an empty session name, 0xE060000C
  // when the new record cannot be registered, or the error of the objects.
  uint32_t Connect(const CommShmConnectParams* params, uint32_t timeoutMilliseconds, HKYSESSION* session);
  // Resets the connected event and waits up to 500 ms: *connected is 1 when
  // the collector set it. Returns the wait result, 0xE060000C when unknown.
  uint32_t IsConnected(HKYSESSION session, uint32_t* connected);
  // Writes the request and waits for the response in slices of 500 ms,
  // checking between slices that the collector still answers (0xE060000E
  // when it stopped). With a response buffer the response data is copied
  // (0xE0600005 when it does not fit). 0xE0600004 when length + 256 exceeds
  // the data area. The whole request, mutex waits included, ends within
  // 2000 ms: 0xE0600001 when a mutex could not be had in that time,
  // 0xE060000E when the collector did not answer in it.
  uint32_t Request(HKYSESSION session, const void* data, uint32_t length, void* response, uint32_t responseSize);
  // 0, or 0xE060000C for an unknown session.
  uint32_t Disconnect(HKYSESSION session);

  size_t SessionCount() { return sessions_.Count(); }

 private:
  CKyShmCommunication() = default;
  CCommShmSessionRecord sessions_;
};

// The library's functions over the process-wide instance.
uint32_t Connect(const CommShmConnectParams* params, uint32_t timeoutMilliseconds, HKYSESSION* session);
uint32_t IsConnected(HKYSESSION session, uint32_t* connected);
uint32_t Request(HKYSESSION session, const void* data, uint32_t length, void* response, uint32_t responseSize);
uint32_t Disconnect(HKYSESSION session);

}  // namespace corvane
