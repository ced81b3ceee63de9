#include "core/log_record.h"

#include <cstdio>
#include <cstring>

namespace corvane::logrec {
namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return Get32(p) | static_cast<uint64_t>(Get32(p + 4)) << 32; }

std::string Terminated(const uint8_t* p, size_t capacity) {
  size_t n = 0;
  while (n < capacity && p[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

void Pack(const Record& record, uint8_t* block) {
  std::memset(block, 0, kRecordSize);
  Put32(block + kLevelOffset, static_cast<uint32_t>(record.level));
  const std::string& src = record.source;
  size_t keep = src.size() > kSourceSize - 1 ? kSourceSize - 1 : src.size();
  std::memcpy(block + kSourceOffset, src.data() + (src.size() - keep), keep);
  Put64(block + kTimeOffset, record.filetime);
  Put32(block + kProcessOffset, record.process);
  Put32(block + kThreadOffset, record.thread);
  Put32(block + kLineOffset, record.line);
  size_t text = record.text.size() > kTextSize - 1 ? kTextSize - 1 : record.text.size();
  std::memcpy(block + kTextOffset, record.text.data(), text);
  Put64(block + kCounterOffset, record.counter);
}

Record Unpack(const uint8_t* block) {
  Record r;
  r.level = static_cast<int32_t>(Get32(block + kLevelOffset));
  r.source = Terminated(block + kSourceOffset, kSourceSize);
  r.filetime = Get64(block + kTimeOffset);
  r.process = Get32(block + kProcessOffset);
  r.thread = Get32(block + kThreadOffset);
  r.line = Get32(block + kLineOffset);
  r.text = Terminated(block + kTextOffset, kTextSize);
  r.counter = Get64(block + kCounterOffset);
  return r;
}

void PackMessage(const std::vector<const uint8_t*>& records, uint8_t* message) {
  size_t n = records.size() > kMaxRecordsPerMessage ? kMaxRecordsPerMessage : records.size();
  std::memset(message, 0, 4);
  Put32(message, static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) std::memcpy(message + 4 + i * kRecordSize, records[i], kRecordSize);
}

bool UnpackMessage(const uint8_t* message, std::vector<Record>& records) {
  int32_t count = static_cast<int32_t>(Get32(message));
  if (count < 0 || count > kMaxRecordsPerMessage) return false;
  records.clear();
  for (int32_t i = 0; i < count; ++i) records.push_back(Unpack(message + 4 + static_cast<size_t>(i) * kRecordSize));
  return true;
}

std::string FormatFiletime(uint64_t filetime, int local_offset_minutes) {
  // FILETIME counts 100-ns intervals since 1601-01-01; shift to the Unix epoch.
  const int64_t kEpochDelta = 11644473600LL;
  int64_t ticks = static_cast<int64_t>(filetime);
  int64_t seconds = ticks / 10000000 - kEpochDelta + static_cast<int64_t>(local_offset_minutes) * 60;
  int millis = static_cast<int>((ticks / 10000) % 1000);
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rem = seconds - days * 86400;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld.%03d", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                static_cast<long long>(rem / 60 % 60), static_cast<long long>(rem % 60), millis);
  return buf;
}

namespace {

// Carriage returns and line feeds shown as \r and \n: a record is always
// exactly one line, and a message cannot forge further lines.
std::string EscapeLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FormatLine(const Record& r, int local_offset_minutes) {
  const char* level = "INFO";
  switch (r.level & 0x7F) {
    case 1: level = "INFO"; break;
    case 2: level = "WARN"; break;
    case 3: level = "ERROR"; break;
    default: level = "LEVEL?"; break;
  }
  char head[512];  // room for a source of 127 bytes with its line breaks escaped, or in UTF-8
  std::snprintf(head, sizeof head, "%s pid=%u tid=%u %-5s %s:%u ", FormatFiletime(r.filetime, local_offset_minutes).c_str(),
                r.process, r.thread, level, EscapeLineBreaks(r.source).c_str(), r.line);
  return head + EscapeLineBreaks(r.text);
}

}  // namespace corvane::logrec
