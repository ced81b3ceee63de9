#include "log_lines.h"

#include <cstring>

namespace corvane::logcollect {
namespace {

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

std::string RecordLine(const logrec::Record& record) {
  return logrec::FormatLine(record, LocalOffsetMinutes(record.filetime));
}

bool ParseRequestHeader(const uint8_t* header, size_t header_size, uint32_t area_size, RequestData& request,
                        std::string& warning) {
  if (header_size < 24) {
    warning = "request header is incomplete";
    return false;
  }
  request.kind = Get32(header + 8);
  request.length = Get32(header + 16);
  request.offset = Get32(header + 20);
  if (request.length > area_size) {
    warning = "data length " + std::to_string(request.length) + " larger than the data area (" +
              std::to_string(area_size) + " bytes)";
    return false;
  }
  if (request.offset > area_size || request.length > area_size - request.offset) {
    warning = "data at offset " + std::to_string(request.offset) + " with length " + std::to_string(request.length) +
              " lies outside the data area (" + std::to_string(area_size) + " bytes)";
    return false;
  }
  return true;
}

bool DecodeMessage(const uint8_t* data, size_t length, std::vector<logrec::Record>& records, std::string& warning) {
  records.clear();
  if (length < 4) {
    warning = "message of " + std::to_string(length) + " bytes has no record count";
    return false;
  }
  int32_t count = static_cast<int32_t>(Get32(data));
  if (count < 0 || count > logrec::kMaxRecordsPerMessage) {
    warning = "record count " + std::to_string(count) + " outside 0..10";
    return false;
  }
  size_t needed = 4 + static_cast<size_t>(count) * logrec::kRecordSize;
  if (length < needed) {
    warning = "message of " + std::to_string(length) + " bytes is shorter than its " + std::to_string(count) +
              " records";
    return false;
  }
  return logrec::UnpackMessage(data, records);
}

bool DecodeRecordFile(const std::string& bytes, std::vector<logrec::Record>& records, std::string& note,
                      std::string& warning) {
  records.clear();
  const std::string* source = &bytes;
  std::string unix_lines;
  if (bytes.size() % logrec::kRecordSize != 0) {
    unix_lines.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      unix_lines += bytes[i];
    }
    if (unix_lines.size() % logrec::kRecordSize == 0) {
      source = &unix_lines;
      note = "records were written in text mode; CR LF read back as LF";
    }
  }
  size_t whole = source->size() / logrec::kRecordSize;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source->data());
  for (size_t i = 0; i < whole; ++i) records.push_back(logrec::Unpack(p + i * logrec::kRecordSize));
  size_t rest = source->size() % logrec::kRecordSize;
  if (rest != 0) {
    warning = "the file ends with a partial record of " + std::to_string(rest) + " bytes";
    return false;
  }
  return true;
}

}  // namespace corvane::logcollect
