// The process-wide logger: stamps each message, packs it into a 5120-byte
// record and delivers records in batches to the log collector (or, in the
// file modes, to a log file).
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "base/Locks.h"
#include "base/Log.h"
#include "core/log_record.h"
#include "support/IPCClient.h"

class CWinLogger : public corvane::ILogger {
 public:
  // The installer's logger: channel mode with the given session name.
  CWinLogger(int32_t mode, const wchar_t* sessionName);
  // Delivers through another client instead of the embedded one (tests);
  // the caller keeps it alive for the logger's lifetime.
  CWinLogger(int32_t mode, corvane::IIPCClient* client);
  ~CWinLogger() override;
  CWinLogger(const CWinLogger&) = delete;
  CWinLogger& operator=(const CWinLogger&) = delete;

  void SetMode(const int32_t* mode) override;
  void Log(int level, const char* sourceFile, int line, const char* text) override;

  // Milliseconds since system start; replaceable so tests control time.
  void SetClockForTesting(std::function<uint64_t()> clock) { clock_ = std::move(clock); }
  // Where the file modes write; normally "C:\Log\<module>Log.dat".
  void SetLogFilePathForTesting(const std::wstring& path) { logFilePath_ = path; }

 private:
  using Block = std::array<uint8_t, corvane::logrec::kRecordSize>;

  void Flush();         // lock held
  void ChannelFlush();  // lock held
  void FileFlush();     // lock held
  bool SendBatch(std::deque<Block>& from, bool clearHighLevelBits);
  void RingPut(const Block& block);
  std::wstring LogFilePath() const;

  corvane::CIPCClient client_;           // the channel to the collector
  corvane::IIPCClient* sink_ = nullptr;  // where messages go: client_, or a test's
  std::deque<Block> pending_;
  std::deque<Block> backlog_;
  // Guards both lists and every flush. A process-local lock: taking it costs
  // no call into the kernel, which matters at one record per log call.
  corvane::CriticalSection lock_;
  int32_t mode_ = 1;

  // Records kept while no collector listens: a ring of 8 slots holding at
  // most 7 records (empty when start == end).
  std::array<Block, 8> ring_{};
  int ringStart_ = 0;
  int ringEnd_ = 0;
  bool channelFlushed_ = false;
  bool logged_ = false;
  uint64_t lastFlush_ = 0;
  std::function<uint64_t()> clock_;
  std::wstring logFilePath_;
};
