// Writes containers byte by byte, independently of the project's writer, so
// tests can state layouts exactly (including damaged ones).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

inline void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

struct RawRecord {
  uint32_t offset;
  uint32_t size;
  uint8_t flags;
  std::string name;
};

// One list: records, base, count.
inline std::string RawList(const std::vector<RawRecord>& records, uint32_t base) {
  std::string out;
  for (const RawRecord& r : records) {
    PutU32(out, r.offset);
    PutU32(out, r.size);
    out.push_back(static_cast<char>(r.flags));
    out += r.name;
    PutU32(out, static_cast<uint32_t>(r.name.size()));
  }
  PutU32(out, base);
  PutU32(out, static_cast<uint32_t>(records.size()));
  return out;
}

inline std::string RawTrailer() {
  std::string out = "This is a file list .";
  PutU32(out, 21);
  return out;
}

inline void SetU32At(std::string& bytes, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A small valid container, laid out by hand:
//   PackageFiles/  a.txt "hello"   Reg/ x.reg "[x]" y.reg "[yy]"
// Returned with the offsets a test may want to damage.
struct SmallContainer {
  std::string bytes;
  size_t reg_region = 0;       // absolute offset of Reg's region
  size_t reg_size = 0;
  size_t package_files_record = 0;  // absolute offset of the top-level record
  size_t reg_record_in_pf = 0;      // absolute offset of Reg's record in PackageFiles' list
};

inline SmallContainer MakeSmallContainer() {
  SmallContainer c;
  std::string pf;  // PackageFiles region, starting at 0
  pf += "hello";   // a.txt at 0
  c.reg_region = pf.size();
  std::string reg = "[x][yy]";
  reg += RawList({{0, 3, 0, "x.reg"}, {3, 4, 0, "y.reg"}}, static_cast<uint32_t>(c.reg_region));
  c.reg_size = reg.size();
  pf += reg;
  c.reg_record_in_pf = pf.size() + 13 + 5;  // after a.txt's record
  pf += RawList({{0, 5, 0, "a.txt"}, {static_cast<uint32_t>(c.reg_region), static_cast<uint32_t>(c.reg_size), 0x80, "Reg"}},
                0);
  c.package_files_record = pf.size();
  c.bytes = pf + RawList({{0, static_cast<uint32_t>(pf.size()), 0x80, "PackageFiles"}}, 0) + RawTrailer();
  return c;
}

}  // namespace corvane::testing
