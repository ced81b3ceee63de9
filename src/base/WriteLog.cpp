#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>

#include <windows.h>

#include "base/Log.h"

namespace corvane {
namespace {
std::atomic<ILogger*> g_logger{nullptr};
// WriteLog calls running now. A call counts itself before it reads the
// logger, so once the logger was exchanged and the count reached zero, no
// call can still hold the previous one.
std::atomic<int> g_runningCalls{0};

struct RunningCall {
  RunningCall() { g_runningCalls.fetch_add(1); }
  ~RunningCall() { g_runningCalls.fetch_sub(1); }
};
}  // namespace

ILogger* GetProcessLogger() { return g_logger.load(); }
ILogger* ExchangeProcessLogger(ILogger* logger) { return g_logger.exchange(logger); }

bool WaitUntilLogCallsEnd(unsigned milliseconds) {
  const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  while (g_runningCalls.load() != 0) {
    if (::GetTickCount64() >= deadline) return false;
    ::Sleep(1);
  }
  return true;
}

}  // namespace corvane

void WriteLog(int level, const char* sourceFile, int line, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) {
    va_end(args);
    return;
  }
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!text) {
    va_end(args);
    return;
  }
  std::vsnprintf(text, static_cast<size_t>(length) + 1, format, args);
  va_end(args);

  corvane::RunningCall running;
  if (corvane::ILogger* logger = corvane::GetProcessLogger()) {
    // Pieces of at most 4096 bytes, the terminator counted in the text's
    // length: a 5000-byte message becomes 4096 + 904 bytes.
    const size_t kPiece = 4096;
    size_t total = static_cast<size_t>(length) + 1;
    for (size_t at = 0; at < total; at += kPiece) {
      char piece[kPiece + 1] = {};
      size_t n = total - at < kPiece ? total - at : kPiece;
      std::memcpy(piece, text + at, n);
      logger->Log(level, sourceFile, line, piece);
    }
  }
  std::free(text);
}
