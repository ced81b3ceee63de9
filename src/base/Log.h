// The log call every part of the installer uses, and the logger interface.
// It sits on the lowest floor of the program, so that the helpers (util) and
// the support library, which carries the logger itself, can both log.
//
//   constexpr const char* kSource = ".\\PackageParser";  // one per file
//   WriteLog(kLogInfo, kSource, __LINE__, "CPackageParser::Initialize()->%s", path);
//
// Levels: kLogInfo (1), kLogWarning (2), kLogError (3); kLogFlagged (0x80)
// added marks a flagged record. The source name is the call site's file path
// without extension, a literal constant of the file.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr int kLogInfo = 1;
inline constexpr int kLogWarning = 2;
inline constexpr int kLogError = 3;
inline constexpr int kLogFlagged = 0x80;

class ILogger {
 public:
  // Copies the mode: 1 channel, 2 or 3 log file, anything else keeps records pending.
  virtual void SetMode(const int32_t* mode) = 0;
  // Records one message (already formatted; at most 4096 bytes with its terminator).
  virtual void Log(int level, const char* sourceFile, int line, const char* text) = 0;
  virtual ~ILogger() = default;
};

// The process-wide logger; null before the support library starts and after
// it stops. Exchange returns the previous one (the caller owns both).
ILogger* GetProcessLogger();
ILogger* ExchangeProcessLogger(ILogger* logger);

// After an exchange, other threads may still be inside a WriteLog call that
// took the previous logger. True once no WriteLog call is running (so the
// previous logger may be deleted); false when calls are still running after
// `milliseconds`: the previous logger must then be left alive.
bool WaitUntilLogCallsEnd(unsigned milliseconds);

}  // namespace corvane

// Formats like printf and hands the text to the process-wide logger, cut
// into pieces of at most 4096 bytes. Without a logger the text is dropped.
void WriteLog(int level, const char* sourceFile, int line, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 4, 5)))
#endif
    ;
