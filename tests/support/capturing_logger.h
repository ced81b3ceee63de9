// A logger for tests: keeps every record it is given, so a test can assert
// the log messages the code under test writes. Safe to log into from several
// threads; read `records` only while no other thread logs, or use Take().
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/Log.h"

namespace corvane {

struct LogRecord {
  int level;
  std::string source;
  std::string text;
};

class CapturingLogger : public ILogger {
 public:
  void SetMode(const int32_t*) override {}
  void Log(int level, const char* sourceFile, int, const char* text) override {
    std::lock_guard<std::mutex> lock(mutex);
    records.push_back({level, sourceFile ? sourceFile : "", text ? text : ""});
  }
  // Hands over the records kept so far and starts anew.
  std::vector<LogRecord> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<LogRecord> out;
    out.swap(records);
    return out;
  }
  // True when some record's text contains `part`.
  bool Saw(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const LogRecord& r : records)
      if (r.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<LogRecord> records;
};

}  // namespace corvane
