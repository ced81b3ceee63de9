#include "core/compat_view_list.h"

#include <algorithm>
#include <limits>

namespace corvane::compatview {
namespace {

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> Utf16Le(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> NewList() {
  std::vector<uint8_t> list;
  list.reserve(kHeaderSize);
  Append32(list, kMagic0);
  Append32(list, kMagic1);
  Append32(list, 0);
  Append32(list, kLengthBase);
  Append32(list, 1);
  Append32(list, 0);
  return list;
}

std::vector<uint8_t> MakeRecord(const std::u16string& domain, uint64_t filetime) {
  if (domain.empty() || domain.size() > kMaxDomainUnits) return {};
  std::vector<uint8_t> record;
  record.reserve(kRecordFixedSize + domain.size() * 2);
  Append32(record, 12);
  Append32(record, static_cast<uint32_t>(filetime));
  Append32(record, static_cast<uint32_t>(filetime >> 32));
  Append32(record, 1);
  record.push_back(static_cast<uint8_t>(domain.size() & 0xFF));
  record.push_back(static_cast<uint8_t>(domain.size() >> 8));
  const std::vector<uint8_t> text = Utf16Le(domain);
  record.insert(record.end(), text.begin(), text.end());
  return record;
}

bool IsWellFormed(const uint8_t* list, size_t size) {
  if (!list || size < kHeaderSize) return false;
  if (size - kLengthBase > std::numeric_limits<uint32_t>::max()) return false;
  if (Get32(list + kLengthOffset) != size - kLengthBase) return false;
  const uint32_t count = Get32(list + kCountOffset);
  if (count != Get32(list + kCount2Offset)) return false;
  return count <= (size - kHeaderSize) / kRecordFixedSize;
}

bool Contains(const uint8_t* list, size_t size, const std::u16string& domain) {
  if (!list || domain.empty()) return false;
  const std::vector<uint8_t> needle = Utf16Le(domain);
  return std::search(list, list + size, needle.begin(), needle.end()) != list + size;
}

bool Append(std::vector<uint8_t>& list, const std::vector<uint8_t>& record) {
  if (record.size() < kRecordFixedSize || !IsWellFormed(list.data(), list.size())) return false;
  const uint32_t count = Get32(list.data() + kCountOffset);
  const uint32_t length = Get32(list.data() + kLengthOffset);
  if (count == std::numeric_limits<uint32_t>::max() ||
      record.size() > std::numeric_limits<uint32_t>::max() - static_cast<uint64_t>(length))
    return false;
  Put32(list.data() + kCountOffset, count + 1);
  Put32(list.data() + kLengthOffset, length + static_cast<uint32_t>(record.size()));
  Put32(list.data() + kCount2Offset, count + 1);
  list.insert(list.end(), record.begin(), record.end());
  return true;
}

}  // namespace corvane::compatview
