#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>

#include "support/Log.h"

namespace corvane {
namespace {
std::atomic<ILogger*> g_logger{nullptr};
}  // namespace

ILogger* GetProcessLogger() { return g_logger.load(); }
ILogger* ExchangeProcessLogger(ILogger* logger) { return g_logger.exchange(logger); }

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
