// A logger for tests: keeps every record it is given, so a test can assert
// the log messages the code under test writes.
#pragma once

#include <string>
#include <vector>

#include "support/Log.h"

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
    records.push_back({level, sourceFile ? sourceFile : "", text ? text : ""});
  }
  // True when some record's text contains `part`.
  bool Saw(const std::string& part) const {
    for (const LogRecord& r : records)
      if (r.text.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<LogRecord> records;
};

}  // namespace corvane
