// corvane-logdecode FILE: prints the records of the logger's file sink (a
// file of back-to-back 5120-byte records) as the log collector writes them.
// Exit codes: 0 all records decoded, 1 unreadable file or a partial record
// at its end (the whole records are still printed), 2 usage.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "log_lines.h"

namespace {

constexpr char kUsage[] = "usage: corvane-logdecode FILE\n";

bool ReadWholeFile(const char* path, std::string& bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), &std::fclose);
  if (!file) return false;
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes.append(buffer, got);
  return !std::ferror(file.get());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0' || std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string bytes;
  if (!ReadWholeFile(argv[1], bytes)) {
    std::fprintf(stderr, "corvane-logdecode: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<corvane::logrec::Record> records;
  std::string note, warning;
  bool whole = corvane::logcollect::DecodeRecordFile(bytes, records, note, warning);
  if (!note.empty()) std::fprintf(stderr, "corvane-logdecode: %s: %s\n", argv[1], note.c_str());
  for (const auto& record : records) {
    std::string line = corvane::logcollect::RecordLine(record);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0) return 1;
  if (!whole) {
    std::fprintf(stderr, "corvane-logdecode: %s: %s\n", argv[1], warning.c_str());
    return 1;
  }
  return 0;
}
