#include "core/container_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvane::container {

void AppendU32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

size_t MemorySource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  if (offset >= size_) return 0;
  size_t avail = static_cast<size_t>(size_ - offset);
  size_t take = std::min(avail, n);
  std::memcpy(buffer, data_ + offset, take);
  return take;
}

BlockCachedSource::BlockCachedSource(ByteSource& inner, size_t block_size)
    : inner_(inner), block_size_(block_size), block_(block_size) {}

bool BlockCachedSource::Load(uint64_t block_start) {
  if (block_valid_ && block_start_ == block_start) return true;
  block_valid_ = false;
  block_fill_ = inner_.ReadAt(block_start, block_.data(), block_size_);
  block_start_ = block_start;
  block_valid_ = block_fill_ > 0;
  return block_valid_;
}

size_t BlockCachedSource::ReadAt(uint64_t offset, void* buffer, size_t n) {
  // Large reads bypass the cache; small ones are served block by block.
  if (n >= block_size_) return inner_.ReadAt(offset, buffer, n);
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < n) {
    uint64_t pos = offset + done;
    if (!Load(pos - pos % block_size_)) break;
    size_t in_block = static_cast<size_t>(pos - block_start_);
    if (in_block >= block_fill_) break;
    size_t take = std::min(block_fill_ - in_block, n - done);
    std::memcpy(out + done, block_.data() + in_block, take);
    done += take;
    if (block_fill_ < block_size_) break;  // the source ends inside this block
  }
  return done;
}

namespace {

struct Record {
  uint64_t offset;  // relative to the list's base
  uint32_t size;
  uint8_t flags;
  std::string name;
  uint64_t record_start;
};

// Reads backwards from pos, never below floor. All failures are reported
// with the position where they were found.
class BackwardReader {
 public:
  BackwardReader(ByteSource& source, ReadError* error) : source_(source), error_(error) {}

  bool Fail(const std::string& message, uint64_t position) {
    if (error_) {
      error_->message = message;
      error_->position = position;
    }
    return false;
  }

  bool U32Before(uint64_t& pos, uint64_t floor, uint32_t& value, const char* what) {
    if (pos < floor + 4) return Fail(std::string("no room for ") + what, pos);
    uint8_t bytes[4];
    if (source_.ReadAt(pos - 4, bytes, 4) != 4) return Fail(std::string("cannot read ") + what, pos - 4);
    pos -= 4;
    value = LoadU32(bytes);
    return true;
  }

  bool TextBefore(uint64_t& pos, uint64_t floor, std::string& text, const char* what) {
    uint32_t n = 0;
    if (!U32Before(pos, floor, n, what)) return false;
    if (n >= kNameLimit) return Fail(std::string(what) + " length " + std::to_string(n) + " is 260 or more", pos);
    if (pos < floor + n) return Fail(std::string(what) + " runs before the start of its region", pos);
    text.resize(n);
    if (n != 0 && source_.ReadAt(pos - n, text.data(), n) != n) return Fail(std::string("cannot read ") + what, pos - n);
    pos -= n;
    return true;
  }

  bool RecordBefore(uint64_t& pos, uint64_t floor, Record& record) {
    if (!TextBefore(pos, floor, record.name, "name")) return false;
    if (pos < floor + 9) return Fail("entry record runs before the start of its region", pos);
    uint8_t head[9];
    if (source_.ReadAt(pos - 9, head, 9) != 9) return Fail("cannot read entry record", pos - 9);
    pos -= 9;
    record.offset = LoadU32(head);
    record.size = LoadU32(head + 4);
    record.flags = head[8];
    record.record_start = pos;
    return true;
  }

  // Reads a list whose last byte is at end - 1, with no record below floor.
  // Leaves the base in *base and the start of the first record in *list_start.
  bool List(uint64_t end, uint64_t floor, uint64_t& base, uint64_t& list_start, std::vector<Record>& records) {
    uint64_t pos = end;
    uint32_t count = 0, base32 = 0;
    if (!U32Before(pos, floor, count, "list count")) return false;
    if (!U32Before(pos, floor, base32, "list base")) return false;
    if (static_cast<uint64_t>(count) * kMinRecordSize > pos - floor)
      return Fail("list count " + std::to_string(count) + " does not fit in the bytes before it", end - 4);
    records.clear();
    records.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      Record record;
      if (!RecordBefore(pos, floor, record)) return false;
      records.push_back(std::move(record));
    }
    base = base32;
    list_start = pos;
    return true;
  }

 private:
  ByteSource& source_;
  ReadError* error_;
};

class ListWalker {
 public:
  ListWalker(ByteSource& source, const std::function<void(const Entry&)>& on_entry, ReadError* error)
      : reader_(source, error), on_entry_(on_entry) {}

  // Walks the list that ends at `end`, inside the region starting at
  // `region_start`. top_level selects the stricter directory test used for
  // the container's own list.
  bool Walk(uint64_t region_start, uint64_t end, bool top_level, std::vector<std::string>& parents) {
    if (static_cast<int>(parents.size()) > kMaxDepth)
      return reader_.Fail("directories nest deeper than " + std::to_string(kMaxDepth) + " levels", end);
    uint64_t base = 0, list_start = 0;
    std::vector<Record> records;
    if (!reader_.List(end, region_start, base, list_start, records)) return false;

    // Check every member against the region before walking any directory:
    // members lie before the list, and sibling directories do not overlap
    // (a region that contained itself or a sibling would be walked forever).
    std::vector<std::pair<uint64_t, uint64_t>> dir_ranges;
    for (const Record& r : records) {
      uint64_t abs = base + r.offset;
      if (abs < region_start || abs + r.size > list_start)
        return reader_.Fail("entry \"" + r.name + "\" lies outside its directory's region", r.record_start);
      if (IsDirectory(r, top_level)) {
        if (r.size < kListHeadSize)
          return reader_.Fail("directory \"" + r.name + "\" is too small to hold its list", r.record_start);
        dir_ranges.emplace_back(abs, abs + r.size);
      }
    }
    std::sort(dir_ranges.begin(), dir_ranges.end());
    for (size_t i = 1; i < dir_ranges.size(); ++i) {
      if (dir_ranges[i].first < dir_ranges[i - 1].second)
        return reader_.Fail("two directories share bytes", dir_ranges[i].first);
    }

    for (const Record& r : records) {
      Entry entry;
      entry.parents = parents;
      entry.name = r.name;
      entry.flags = r.flags;
      entry.size = r.size;
      entry.absolute_offset = base + r.offset;
      entry.is_directory = IsDirectory(r, top_level);
      on_entry_(entry);
      if (entry.is_directory) {
        parents.push_back(r.name);
        bool ok = Walk(entry.absolute_offset, entry.absolute_offset + r.size, false, parents);
        parents.pop_back();
        if (!ok) return false;
      }
    }
    return true;
  }

  BackwardReader& reader() { return reader_; }

 private:
  static bool IsDirectory(const Record& r, bool top_level) {
    // The container's own list knows exactly one directory flag; nested lists
    // take any value with the high bit set.
    return top_level ? r.flags == kDirectoryFlag : (r.flags & kDirectoryFlag) != 0;
  }

  BackwardReader reader_;
  const std::function<void(const Entry&)>& on_entry_;
};

}  // namespace

bool ReadFileList(ByteSource& source, const std::function<void(const Entry&)>& on_entry, ReadError* error) {
  ListWalker walker(source, on_entry, error);
  uint64_t pos = source.Size();
  std::string magic;
  if (!walker.reader().TextBefore(pos, 0, magic, "trailer text")) return false;
  if (magic != kMagicText) return walker.reader().Fail("the trailer is not a file list trailer", pos);
  std::vector<std::string> parents;
  return walker.Walk(0, pos, true, parents);
}

bool CopyRange(ByteSource& source, uint64_t offset, uint64_t size, size_t buffer_size,
               const std::function<bool(const void*, size_t)>& sink) {
  // No larger than the entry: most entries are small, and a buffer is
  // zero-filled when it is made.
  std::vector<uint8_t> buffer(std::max<size_t>(1, static_cast<size_t>(std::min<uint64_t>(buffer_size, size))));
  uint64_t done = 0;
  while (done < size) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
    size_t got = source.ReadAt(offset + done, buffer.data(), want);
    if (got == 0) return false;  // the container ended before the entry did
    if (!sink(buffer.data(), got)) return false;
    done += got;
  }
  return true;
}

// ---------------------------------------------------------------------------

namespace {

class ContainerWriter {
 public:
  ContainerWriter(ByteSink& sink, WriteError* error) : sink_(sink), error_(error) {}

  bool Fail(const std::string& message) {
    if (error_) error_->message = message;
    return false;
  }

  bool Put(const void* data, size_t n) {
    if (n == 0) return true;
    if (position_ + n > std::numeric_limits<uint32_t>::max())
      return Fail("the container would exceed 4 GiB, the limit of its 32-bit offsets");
    if (!sink_.Write(data, n)) return Fail("cannot write the container");
    position_ += n;
    return true;
  }

  // Writes the members in storage order, then the list of the region that
  // starts at region_start.
  bool Region(const std::vector<PackNode>& members, uint64_t region_start) {
    std::string records;
    for (const PackNode& node : members) {
      if (node.name.size() >= kNameLimit)
        return Fail("name of " + std::to_string(node.name.size()) + " bytes is too long (limit 259): " + node.name);
      uint64_t start = position_;
      if (node.is_directory) {
        if (!Region(node.children, start)) return false;
      } else if (!Body(node)) {
        return false;
      }
      AppendU32(records, static_cast<uint32_t>(start - region_start));
      AppendU32(records, static_cast<uint32_t>(position_ - start));
      records.push_back(static_cast<char>(node.is_directory ? kDirectoryFlag : 0));
      records += node.name;
      AppendU32(records, static_cast<uint32_t>(node.name.size()));
    }
    AppendU32(records, static_cast<uint32_t>(region_start));
    AppendU32(records, static_cast<uint32_t>(members.size()));
    return Put(records.data(), records.size());
  }

  bool Body(const PackNode& node) {
    uint64_t start = position_;
    bool ok = !node.write_body || node.write_body([this](const void* data, size_t n) { return Put(data, n); });
    if (!ok) {
      if (error_ && error_->message.empty()) error_->message = "cannot read " + node.name;
      return false;
    }
    if (position_ - start != node.size)
      return Fail("size of " + node.name + " changed while it was packed");
    return true;
  }

  bool Trailer() {
    std::string trailer(kMagicText, kMagicLength);
    AppendU32(trailer, kMagicLength);
    return Put(trailer.data(), trailer.size());
  }

 private:
  ByteSink& sink_;
  WriteError* error_;
  uint64_t position_ = 0;
};

}  // namespace

bool WriteContainer(const std::vector<PackNode>& top, ByteSink& sink, WriteError* error) {
  if (error) error->message.clear();
  ContainerWriter writer(sink, error);
  return writer.Region(top, 0) && writer.Trailer();
}

}  // namespace corvane::container
