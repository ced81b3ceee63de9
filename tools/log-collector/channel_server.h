// The collector's side of the installer's log channel: opens one session's
// channel objects (creating them when the installer has not yet), keeps the
// "connected" event set while it serves, and hands each request's records
// to a handler, answering the client before or after it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/log_record.h"
#include "support/KyShareMem.h"
#include "util/ScopedHandle.h"

namespace corvane::logcollect {

class ChannelServer {
 public:
  // The records of one request (empty for the logger's probe), or why the
  // request was skipped (`warning` set, no records).
  using Handler = std::function<void(const std::vector<logrec::Record>& records, const std::string& warning)>;

  ChannelServer();
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // 0, or the status of the first channel object that could not be opened.
  uint32_t Open(const std::wstring& session);

  // Serves requests until `stop` is set or `maxMilliseconds` (INFINITE:
  // none) pass. `answerFirst`: the client is answered before the handler
  // runs (it goes on at once); otherwise after it (the client waits while
  // the handler looks at its records). 0, or 1 when waiting failed.
  int Serve(HANDLE stop, DWORD maxMilliseconds, bool answerFirst, const Handler& handle);

 private:
  struct Closer {
    void operator()(KyShareMem* block) const;
  };
  bool ReadRequest(std::vector<uint8_t>& data, std::string& warning);
  void Answer();

  std::unique_ptr<KyShareMem, Closer> memory_;
  ScopedHandle communicationMutex_, request_, response_, connected_;
  uint32_t areaSize_ = 0;
};

}  // namespace corvane::logcollect
