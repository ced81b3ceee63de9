// Byte layout of the package container and the code that reads and writes it.
//
// The container is a run of file bodies followed by a file list that is read
// from the end backwards. A directory is a byte region of its own that ends
// with its own list. Every integer is an unsigned 32-bit little-endian value.
//
//   entry record : offset(4) size(4) flags(1) name(n) n(4)
//   list         : records... base(4) count(4)
//   trailer      : "This is a file list ." (21 bytes) 21(4)
//
// This header is portable (no <windows.h>): the installer, the packer and the
// fuzzers share it, so the format exists in one place only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane::container {

inline constexpr char kMagicText[] = "This is a file list .";
inline constexpr uint32_t kMagicLength = 21;
inline constexpr uint32_t kNameLimit = 260;        // a name length must be below this
inline constexpr uint8_t kDirectoryFlag = 0x80;
inline constexpr uint32_t kListHeadSize = 8;       // base + count
inline constexpr uint32_t kMinRecordSize = 13;     // offset + size + flags + n, empty name
inline constexpr uint32_t kTrailerSize = kMagicLength + 4;
// Nesting deeper than this cannot be a real package (a Windows path of 260
// characters holds at most ~130 levels) and would only exhaust the stack.
inline constexpr int kMaxDepth = 128;

// Random-access bytes. ReadAt reads up to n bytes at offset and returns how
// many it read; fewer than n means the source ended (or failed) there.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  virtual size_t ReadAt(uint64_t offset, void* buffer, size_t n) = 0;
};

// A source over bytes held in memory (not owned).
class MemorySource final : public ByteSource {
 public:
  MemorySource(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// Wraps a source with a one-block cache. The file list is read backwards in
// many small pieces; the cache turns them into a few block reads.
class BlockCachedSource final : public ByteSource {
 public:
  explicit BlockCachedSource(ByteSource& inner, size_t block_size = 64 * 1024);
  uint64_t Size() const override { return inner_.Size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t n) override;

 private:
  bool Load(uint64_t block_start);
  ByteSource& inner_;
  size_t block_size_;
  std::vector<uint8_t> block_;
  uint64_t block_start_ = 0;
  size_t block_fill_ = 0;
  bool block_valid_ = false;
};

// One entry met while walking the file list.
struct Entry {
  // Names (raw bytes in the package's ANSI code page) of the enclosing
  // directories, outermost first; empty for an entry of the top-level list.
  std::vector<std::string> parents;
  std::string name;
  uint8_t flags = 0;
  uint32_t size = 0;
  uint64_t absolute_offset = 0;  // base of the listing directory + offset
  bool is_directory = false;
};

struct ReadError {
  std::string message;
  uint64_t position = 0;  // where in the container the problem was found
};

// Walks the whole file list in reading order (the last-stored member of each
// list first; a directory is reported, then walked, when it is met).
// Returns false and fills *error (when given) at the first inconsistency;
// entries reported before that stay reported.
//
// Besides the byte layout, it refuses what would make a reader run out of
// bounds: entries outside the region of the listing directory (a directory's
// members must lie before its list), counts that cannot fit in the bytes
// before them, and nesting deeper than kMaxDepth.
bool ReadFileList(ByteSource& source, const std::function<void(const Entry&)>& on_entry,
                  ReadError* error = nullptr);

// Copies size bytes starting at offset to sink, in pieces of at most
// buffer_size bytes. Stops with false when the source ends early or the sink
// refuses a piece.
bool CopyRange(ByteSource& source, uint64_t offset, uint64_t size, size_t buffer_size,
               const std::function<bool(const void*, size_t)>& sink);

// ---------------------------------------------------------------------------
// Writing

// A node of the tree to pack. Names are raw bytes in the target code page.
struct PackNode {
  std::string name;
  bool is_directory = false;
  std::vector<PackNode> children;  // directories: members in storage order
  uint64_t size = 0;               // files: body length
  // files: writes the body to the sink; returns false on a read error.
  std::function<bool(const std::function<bool(const void*, size_t)>& sink)> write_body;
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Write(const void* data, size_t n) = 0;
};

struct WriteError {
  std::string message;
};

// Writes a whole container whose top-level list holds the given nodes.
// Refuses names of kNameLimit bytes or more, a body that is not exactly its
// announced size, and containers that outgrow 32-bit offsets.
bool WriteContainer(const std::vector<PackNode>& top, ByteSink& sink, WriteError* error = nullptr);

// Little-endian helpers, shared by the reader, the writer and tests.
void AppendU32(std::string& out, uint32_t value);
uint32_t LoadU32(const uint8_t* p);

}  // namespace corvane::container

namespace corvane::container {

// The path of an entry inside the package, from its converted names:
// a file of the top-level list is its bare name; anything else is
// "\" + enclosing directories joined by "\" + "\" + name. A directory's own
// path is "\" + its enclosing directories and its name.
template <class String>
String JoinPackagePath(const std::vector<String>& parents, const String& name, bool is_directory) {
  using Char = typename String::value_type;
  const Char sep = static_cast<Char>('\\');
  if (parents.empty() && !is_directory) return name;
  String path;
  for (const String& p : parents) {
    path += sep;
    path += p;
  }
  path += sep;
  path += name;
  return path;
}

}  // namespace corvane::container
