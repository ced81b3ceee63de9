// Layout of one log record (5120 bytes) and of a channel message (61440
// bytes: a record count, then up to 10 records). Shared by the logger, the
// log collector and the decoder of the file sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::logrec {

inline constexpr size_t kRecordSize = 5120;
inline constexpr size_t kMessageSize = 61440;
inline constexpr int kMaxRecordsPerMessage = 10;

inline constexpr size_t kLevelOffset = 0;
inline constexpr size_t kSourceOffset = 4;
inline constexpr size_t kSourceSize = 128;       // NUL-terminated; last 127 bytes of a longer name
inline constexpr size_t kTimeOffset = 132;       // FILETIME, UTC
inline constexpr size_t kProcessOffset = 140;
inline constexpr size_t kThreadOffset = 144;
inline constexpr size_t kLineOffset = 148;
inline constexpr size_t kTextOffset = 152;
inline constexpr size_t kTextSize = 4104;        // NUL-terminated, at most 4103 bytes
inline constexpr size_t kCounterOffset = 4256;   // QueryPerformanceCounter at logging time

struct Record {
  int32_t level = 0;
  std::string source;
  uint64_t filetime = 0;
  uint32_t process = 0;
  uint32_t thread = 0;
  uint32_t line = 0;
  std::string text;
  uint64_t counter = 0;
};

// Fills a zeroed 5120-byte block. The source keeps its last 127 bytes when
// longer; the text is cut to 4103 bytes.
void Pack(const Record& record, uint8_t* block);
Record Unpack(const uint8_t* block);

// A channel message: count (0..10) then the records. Unpacking refuses (false)
// a count outside 0..10.
void PackMessage(const std::vector<const uint8_t*>& records, uint8_t* message);
bool UnpackMessage(const uint8_t* message, std::vector<Record>& records);

// "2026-12-12 22:09:15.123" in local time when local_offset_minutes is given,
// from a FILETIME.
std::string FormatFiletime(uint64_t filetime, int local_offset_minutes);

// One readable line: time, pid, tid, level, source:line, message; carriage
// returns and line feeds inside the source or the message are written as \r
// and \n.
std::string FormatLine(const Record& record, int local_offset_minutes);

}  // namespace corvane::logrec
