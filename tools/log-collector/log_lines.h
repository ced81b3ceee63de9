// Turning log records into readable lines, shared by the log collector and
// the decoder of the logger's file sink. Portable (no <windows.h>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/log_record.h"

namespace corvane::logcollect {

// Minutes to add to UTC to get local time at the given FILETIME (the time
// zone's rule at that moment, daylight saving included).
int LocalOffsetMinutes(uint64_t filetime);

// One line per record: local time with milliseconds, pid, tid, level,
// source:line, message. Carriage returns and line feeds inside the source or
// the message are written as \r and \n, so a record is always exactly one
// line and a message cannot forge further lines.
std::string RecordLine(const logrec::Record& record);

// The request the collector found in the channel's data area (header at 0).
struct RequestData {
  uint32_t kind = 0;
  uint32_t length = 0;
  uint32_t offset = 0;
};

// Reads the header fields and checks that the data lies inside a data area of
// area_size bytes. False with the reason in warning otherwise.
bool ParseRequestHeader(const uint8_t* header, size_t header_size, uint32_t area_size, RequestData& request,
                        std::string& warning);

// Decodes one channel message of length bytes. A count of 0 (the logger's
// probe) gives no records. False with the reason in warning when the count
// lies outside 0..10 or the data is shorter than its records.
bool DecodeMessage(const uint8_t* data, size_t length, std::vector<logrec::Record>& records, std::string& warning);

// Decodes a file of back-to-back 5120-byte records (the logger's file sink).
// A file whose size is no multiple of 5120 but becomes one when every CR LF
// is read back as LF was written by a text-mode stream, and is decoded that
// way (note says so). A trailing partial record is reported in warning.
bool DecodeRecordFile(const std::string& bytes, std::vector<logrec::Record>& records, std::string& note,
                      std::string& warning);

}  // namespace corvane::logcollect
