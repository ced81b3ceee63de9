// The log channel's client, as the logger embeds it: it keeps at most one
// session to the collector, re-checks it at most every 5000 ms (process-wide)
// and sends 61440-byte messages (core/log_record.h) as requests.
#pragma once

#include <windows.h>

#include <cstdint>

#include "support/ShmCommunication.h"
#include "util/ScopedHandle.h"

namespace corvane {

class IIPCClient {
 public:
  // message: one 61440-byte channel message. True when it was delivered.
  virtual bool Send(const void* message) = 0;

 protected:
  ~IIPCClient() = default;
};

class CIPCClient : public IIPCClient {
 public:
  static constexpr uint32_t kDataSize = 65536;
  static constexpr uint32_t kConnectTimeoutMilliseconds = 200;
  static constexpr DWORD kCheckIntervalMilliseconds = 5000;
  // Requests that ran into their deadline or found the collector gone (each
  // costs at most about 2 s); after this many the client stops connecting.
  static constexpr int kMaxStalledRequests = 2;

  CIPCClient();
  ~CIPCClient();
  CIPCClient(const CIPCClient&) = delete;
  CIPCClient& operator=(const CIPCClient&) = delete;

  // A name of at most 128 characters; false for null or longer names, which
  // leave the client as it was.
  bool SetSessionName(const wchar_t* name);
  // Delivers one message within about 2.7 s at most (a connection check of
  // up to 700 ms every 5000 ms, a request of up to 2000 ms). A failed
  // request drops the message and the session; the next connection check
  // may connect again, unless requests have stalled kMaxStalledRequests
  // times: then every later Send fails at once.
  bool Send(const void* message) override;

 private:
  void CheckConnection();  // under the client mutex

  bool initialised_ = false;
  ScopedHandle mutex_;
  HKYSESSION session_ = nullptr;
  CommShmConnectParams params_ = {};
  int stalledRequests_ = 0;
  bool givenUp_ = false;
};

}  // namespace corvane
