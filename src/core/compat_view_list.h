// Internet Explorer's compatibility-view list, as the binary registry value
// "UserFilter" holds it. Little-endian throughout: a 24-byte header, then one
// record per domain.
//
//   header  0  u32  0x00001F41
//           4  u32  0xBAAD0853
//           8  u32  number of records
//          12  u32  byte length from this field to the end of the value
//          16  u32  1
//          20  u32  number of records (second copy)
//   record  0  u32  12
//           4  u64  time the record was added (FILETIME, UTC)
//          12  u32  1
//          16  u16  n, the domain's length in UTF-16 code units
//          18  2n   the domain, UTF-16LE, no terminator
//
// Only the header is interpreted; records are appended, never parsed. A value
// whose header does not describe its own size is not a list this code can
// extend and is left as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::compatview {

inline constexpr size_t kHeaderSize = 24;
inline constexpr uint32_t kMagic0 = 0x00001F41;
inline constexpr uint32_t kMagic1 = 0xBAAD0853;
inline constexpr size_t kCountOffset = 8;
inline constexpr size_t kLengthOffset = 12;
inline constexpr size_t kCount2Offset = 20;
// The length field counts from its own offset: 12 in an empty list.
inline constexpr uint32_t kLengthBase = 12;
inline constexpr size_t kRecordFixedSize = 18;
inline constexpr size_t kMaxDomainUnits = 0xFFFF;

// The 24 bytes of an empty list.
std::vector<uint8_t> NewList();

// One record (18 + 2n bytes); empty when the domain is empty or longer than
// 65535 code units.
std::vector<uint8_t> MakeRecord(const std::u16string& domain, uint64_t filetime);

// True when the header describes the value: at least 24 bytes, the length
// field equal to the size less 12, both record counts equal and no more
// records than the bytes after the header could hold.
bool IsWellFormed(const uint8_t* list, size_t size);

// True when the domain's UTF-16LE bytes occur anywhere in the value, at any
// byte offset (so a list holding a sub-domain of it counts). False for an
// empty domain.
bool Contains(const uint8_t* list, size_t size, const std::u16string& domain);

// Appends `record` and updates both counts and the length. False, with
// `list` unchanged, when the list is not well formed, the record is shorter
// than a record's fixed part, or a header field would overflow.
bool Append(std::vector<uint8_t>& list, const std::vector<uint8_t>& record);

}  // namespace corvane::compatview
