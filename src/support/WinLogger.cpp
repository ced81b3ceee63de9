#include "support/WinLogger.h"

#include <cstdio>
#include <vector>

#include "support/InstallLog.h"
#include "util/LogText.h"

namespace logrec = corvane::logrec;

namespace {

constexpr size_t kMaxPendingBeforeFlush = 10;
constexpr uint64_t kFlushIntervalMs = 250;
constexpr size_t kBacklogLimit = 1000;

}  // namespace

CWinLogger::CWinLogger(int32_t mode, const wchar_t* sessionName)
    : CWinLogger(mode, static_cast<corvane::IIPCClient*>(nullptr)) {
  client_.SetSessionName(sessionName);
}

CWinLogger::CWinLogger(int32_t mode, corvane::IIPCClient* client)
    : sink_(client ? client : &client_), mode_(mode), clock_([] { return ::GetTickCount64(); }) {}

CWinLogger::~CWinLogger() {
  corvane::CriticalSectionGuard guard(lock_);
  Flush();
  // The lists and the client go with the members.
}

void CWinLogger::SetMode(const int32_t* mode) {
  if (mode) mode_ = *mode;
}

void CWinLogger::Log(int level, const char* sourceFile, int line, const char* text) {
  logrec::Record record;
  record.level = level;
  record.source = sourceFile ? sourceFile : "";
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  record.filetime = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  record.process = ::GetCurrentProcessId();
  record.thread = ::GetCurrentThreadId();
  record.line = static_cast<uint32_t>(line);
  record.text = text ? text : "";
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  record.counter = static_cast<uint64_t>(counter.QuadPart);
  Block block;
  logrec::Pack(record, block.data());

  corvane::CriticalSectionGuard guard(lock_);
  pending_.push_back(block);
  // The /LOG file gets every record at once, in the order of the list.
  std::wstring failedPath;
  DWORD error = 0;
  if (corvane::InstallLogIsOpen() && !corvane::WriteInstallLog(logrec::Unpack(block.data()), &failedPath, &error)) {
    // Said once, on the channel only: the file is closed from now on.
    logrec::Record failure = record;
    failure.level = corvane::kLogError;
    failure.source = ".\\InstallLog";
    failure.line = __LINE__;
    failure.text = "CWinLogger::Log()->Failed to write the log file " + corvane::ToLogText(failedPath) +
                   ", last error: " + std::to_string(error) + "; it is no longer written.";
    Block failureBlock;
    logrec::Pack(failure, failureBlock.data());
    pending_.push_back(failureBlock);
  }
  uint64_t ms = clock_();
  if (!logged_) {
    logged_ = true;
    lastFlush_ = ms;
  }
  if (pending_.size() > kMaxPendingBeforeFlush || ms - lastFlush_ > kFlushIntervalMs) {
    Flush();
    lastFlush_ = ms;
  }
}

void CWinLogger::Flush() {
  switch (mode_) {
    case 1:
      ChannelFlush();
      break;
    case 2:
    case 3:
      FileFlush();
      break;
    default:
      break;  // keep the records pending
  }
}

bool CWinLogger::SendBatch(std::deque<Block>& from, bool clearHighLevelBits) {
  size_t n = from.size() < static_cast<size_t>(logrec::kMaxRecordsPerMessage) ? from.size()
                                                                               : logrec::kMaxRecordsPerMessage;
  std::vector<Block> batch(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
  from.erase(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<const uint8_t*> records;
  for (Block& b : batch) {
    if (clearHighLevelBits) {
      int32_t level = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24) & 0x7F;
      b[0] = static_cast<uint8_t>(level);
      b[1] = b[2] = b[3] = 0;
    }
    records.push_back(b.data());
  }
  std::vector<uint8_t> message(logrec::kMessageSize);
  logrec::PackMessage(records, message.data());
  if (sink_->Send(message.data())) return true;
  // The collector went away between the probe and this batch: keep the
  // records, in order, for the next flush instead of losing them.
  from.insert(from.begin(), batch.begin(), batch.end());
  return false;
}

void CWinLogger::RingPut(const Block& block) {
  ring_[ringEnd_] = block;
  ringEnd_ = (ringEnd_ + 1) % 8;
  if (ringEnd_ == ringStart_) ringStart_ = (ringStart_ + 1) % 8;
}

void CWinLogger::ChannelFlush() {
  if (!channelFlushed_) {
    channelFlushed_ = true;
    ringStart_ = ringEnd_ = 0;
  }
  std::vector<uint8_t> probe(logrec::kMessageSize);
  logrec::PackMessage({}, probe.data());
  bool connected = sink_->Send(probe.data());

  if (connected) {
    while (!backlog_.empty()) {
      if (!SendBatch(backlog_, false)) return;
    }
    if (!pending_.empty()) SendBatch(pending_, true);
    return;
  }

  std::deque<Block> taken;
  taken.swap(pending_);
  for (Block& block : taken) {
    int32_t level = static_cast<int32_t>(block[0] | block[1] << 8 | block[2] << 16 | block[3] << 24);
    if ((level & corvane::kLogFlagged) == 0) {
      RingPut(block);
      continue;
    }
    if (backlog_.size() > kBacklogLimit) {
      ringStart_ = ringEnd_ = 0;
      return;  // the remaining records are dropped
    }
    for (int i = ringStart_; i != ringEnd_; i = (i + 1) % 8) backlog_.push_back(ring_[i]);
    ringStart_ = ringEnd_ = 0;
    block[0] = static_cast<uint8_t>(level & ~corvane::kLogFlagged & 0xFF);
    backlog_.push_back(block);
  }
}

std::wstring CWinLogger::LogFilePath() const {
  if (!logFilePath_.empty()) return logFilePath_;
  // The module that holds this code: the executable it is linked into.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&logrec::Pack), &module);
  wchar_t path[MAX_PATH] = {};
  DWORD n = ::GetModuleFileNameW(module, path, MAX_PATH);
  std::wstring name(path, n < MAX_PATH ? n : 0);
  size_t slash = name.rfind(L'\\');
  if (slash != std::wstring::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name = name.substr(0, dot);
  return L"C:\\Log\\" + name + L"Log.dat";
}

void CWinLogger::FileFlush() {
  std::wstring path = LogFilePath();
  for (int i = 0; i < logrec::kMaxRecordsPerMessage && !pending_.empty(); ++i) {
    // Binary append: the records are fixed-size binary blocks, and a text
    // stream would turn every 0x0A byte into two bytes.
    FILE* file = _wfopen(path.c_str(), L"ab");
    if (file) {
      fwrite(pending_.front().data(), 1, logrec::kRecordSize, file);
      fclose(file);
    }
    pending_.pop_front();
  }
}
