// Shared by the utility tests: a logger that keeps what WriteLog hands it,
// paths next to the test program, the helper child process, the prefix kind.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/Log.h"
#include "util/ScopedHandle.h"

namespace utiltest {

struct LogLine {
  int level;
  std::string source;
  std::string text;
};

// Installed for its lifetime as the process-wide logger.
class CapturedLog : public corvane::ILogger {
 public:
  CapturedLog() { previous_ = corvane::ExchangeProcessLogger(this); }
  ~CapturedLog() override { corvane::ExchangeProcessLogger(previous_); }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  void SetMode(const int32_t*) override {}
  void Log(int level, const char* source, int, const char* text) override { lines.push_back({level, source, text}); }

  bool Has(int level, const std::string& source, const std::string& text) const {
    for (const LogLine& line : lines)
      if (line.level == level && line.source == source && line.text == text) return true;
    return false;
  }
  std::string Dump() const {
    std::string out;
    for (const LogLine& line : lines) out += std::to_string(line.level) + " " + line.source + " " + line.text + "\n";
    return out;
  }
  std::vector<LogLine> lines;

 private:
  corvane::ILogger* previous_ = nullptr;
};

// "win64" or "win32": the prefix the runner made (--arch=, default win64).
const std::string& Arch();

// A file next to the test program.
inline std::wstring BesideProgram(const wchar_t* leaf) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self);
  return dir.substr(0, dir.find_last_of(L'\\') + 1) + leaf;
}

inline bool WriteText(const std::wstring& path, const std::string& bytes) {
  corvane::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  return file && WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

inline std::string ReadText(const std::wstring& path) {
  corvane::ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  std::string out;
  if (!file) return "(unreadable)";
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

// A fresh, empty directory under the temporary directory, ending with "\".
std::wstring FreshTempDirectory(const wchar_t* name);
// Removes a tree (files and directories) below and including the directory.
void RemoveTree(const std::wstring& directory);

// corvane_util_helper in one of its modes; ended when this object goes.
class Helper {
 public:
  // Starts the helper and waits until it reports that it is ready.
  bool Start(const std::wstring& mode, const std::wstring& argument);
  DWORD Pid() const { return pid_; }
  void Stop();
  ~Helper() { Stop(); }

 private:
  corvane::ScopedHandle process_;
  DWORD pid_ = 0;
};

}  // namespace utiltest
