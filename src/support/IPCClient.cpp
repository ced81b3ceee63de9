#include "support/IPCClient.h"

#include <atomic>
#include <cwchar>

#include "base/Status.h"
#include "core/log_record.h"
#include "support/KySync.h"

namespace corvane {
namespace {

// The time of the last connection check, shared by every client of the
// process: one failed attempt holds all of them back for 5000 ms.
std::atomic<DWORD> g_lastCheck{0};
std::atomic<bool> g_checkedOnce{false};

// Longer than one send can last (a connection check and a request), so a
// thread gives up on the client mutex only when something is badly wrong.
constexpr DWORD kClientLockMilliseconds = 5000;

}  // namespace

CIPCClient::CIPCClient() {
  HANDLE h = nullptr;
  if (KyMutexCreate(nullptr, &h) == KY_OK) mutex_.Reset(h);
}

CIPCClient::~CIPCClient() {
  if (session_) Disconnect(session_);
}

bool CIPCClient::SetSessionName(const wchar_t* name) {
  if (!name) return false;
  size_t length = 0;
  while (length <= kShmMaxSessionName && name[length]) ++length;
  if (length > kShmMaxSessionName) return false;
  KyMutexGuard lock(mutex_.Get(), kClientLockMilliseconds);
  if (!lock.Held()) return false;
  params_ = {};
  params_.version = 1;
  params_.flags = 0;
  std::wmemcpy(params_.sessionName, name, length);
  params_.sessionName[length] = L'\0';
  params_.dataSize = kDataSize;
  initialised_ = true;
  return true;
}

void CIPCClient::CheckConnection() {
  if (givenUp_) return;
  DWORD now = ::GetTickCount();
  if (g_checkedOnce.load() && now - g_lastCheck.load() < kCheckIntervalMilliseconds) return;
  g_lastCheck = now;
  g_checkedOnce = true;
  uint32_t connected = 0;
  if (session_) IsConnected(session_, &connected);
  if (connected) return;
  if (session_) Disconnect(session_);
  session_ = nullptr;
  if (!initialised_) return;  // nothing to connect to yet
  HKYSESSION fresh = nullptr;
  if (Connect(&params_, kConnectTimeoutMilliseconds, &fresh) == KY_OK) session_ = fresh;
}

bool CIPCClient::Send(const void* message) {
  if (!message) return false;
  KyMutexGuard lock(mutex_.Get(), kClientLockMilliseconds);
  if (!lock.Held()) return false;
  CheckConnection();
  if (!session_) return false;
  uint32_t status = Request(session_, message, static_cast<uint32_t>(logrec::kMessageSize), nullptr, 0);
  if (status == KY_OK) return true;
  // The message is lost. The session is dead: later messages are not sent
  // into it (and do not wait for it) but fail at once until the next
  // connection check finds a collector again. A collector that stalls
  // requests again and again is given up for the rest of the process, so
  // the program never waits for log collectors for more than a few seconds
  // in all.
  Disconnect(session_);
  session_ = nullptr;
  if (status == KY_E_COLLECTOR_GONE || status == KY_E_WAIT_FAILED) {
    if (++stalledRequests_ >= kMaxStalledRequests) givenUp_ = true;
  }
  return false;
}

}  // namespace corvane
