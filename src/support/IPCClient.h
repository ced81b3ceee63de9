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

  CIPCClient();
  ~CIPCClient();
  CIPCClient(const CIPCClient&) = delete;
  CIPCClient& operator=(const CIPCClient&) = delete;

  // A name of at most 128 characters; false for null or longer names, which
  // leave the client as it was.
  bool SetSessionName(const wchar_t* name);
  bool Send(const void* message) override;

 private:
  void CheckConnection();  // under the client mutex

  bool initialised_ = false;
  ScopedHandle mutex_;
  HKYSESSION session_ = nullptr;
  CommShmConnectParams params_ = {};
};

}  // namespace corvane
