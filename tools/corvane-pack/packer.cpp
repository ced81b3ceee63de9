#include "packer.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "codepage.h"
#include "core/container_format.h"
#include "core/stdio_source.h"

namespace fs = std::filesystem;
using corvane::container::Entry;
using corvane::container::PackNode;

namespace corvane::pack {
namespace {

std::string Utf8(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

class FileSink final : public container::ByteSink {
 public:
  explicit FileSink(std::FILE* f) : f_(f) {}
  bool Write(const void* data, size_t n) override { return std::fwrite(data, 1, n, f_) == n; }

 private:
  std::FILE* f_;
};

std::FILE* OpenForWrite(const fs::path& p) {
#ifdef _WIN32
  return _wfopen(p.c_str(), L"wb");
#else
  return std::fopen(p.c_str(), "wb");
#endif
}

struct TreeBuilder {
  unsigned code_page;
  std::string error;
  size_t files = 0;

  bool Name(const fs::path& path, std::string& out) {
    std::string utf8 = Utf8(path.filename());
    if (!Utf8ToCodePage(utf8, code_page, out)) {
      error = "the name of " + Utf8(path) + " cannot be written in code page " + std::to_string(code_page);
      return false;
    }
    if (out.size() >= container::kNameLimit) {
      error = "the name of " + Utf8(path) + " takes " + std::to_string(out.size()) + " bytes in code page " +
              std::to_string(code_page) + " (names must stay below " + std::to_string(container::kNameLimit) + ")";
      return false;
    }
    return true;
  }

  bool Directory(const fs::path& dir, PackNode& node) {
    node.is_directory = true;
    std::error_code ec;
    std::vector<fs::path> members;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) members.push_back(it->path());
    if (ec) {
      error = "cannot read the folder " + Utf8(dir) + ": " + ec.message();
      return false;
    }
    std::sort(members.begin(), members.end(),
              [](const fs::path& a, const fs::path& b) { return Utf8(a.filename()) < Utf8(b.filename()); });
    for (const fs::path& member : members) {
      PackNode child;
      if (!Name(member, child.name)) return false;
      fs::file_status st = fs::status(member, ec);
      if (ec) {
        error = "cannot read " + Utf8(member) + ": " + ec.message();
        return false;
      }
      if (fs::is_directory(st)) {
        if (!Directory(member, child)) return false;
      } else if (fs::is_regular_file(st)) {
        if (!File(member, child)) return false;
      } else {
        error = Utf8(member) + " is neither a file nor a folder";
        return false;
      }
      node.children.push_back(std::move(child));
    }
    return true;
  }

  bool File(const fs::path& file, PackNode& node) {
    std::error_code ec;
    node.size = fs::file_size(file, ec);
    if (ec) {
      error = "cannot read " + Utf8(file) + ": " + ec.message();
      return false;
    }
    std::ifstream probe(file, std::ios::binary);
    if (!probe) {
      error = "cannot read " + Utf8(file);
      return false;
    }
    ++files;
    node.write_body = [file, this](const std::function<bool(const void*, size_t)>& sink) {
      std::ifstream in(file, std::ios::binary);
      if (!in) {
        error = "cannot read " + Utf8(file);
        return false;
      }
      std::vector<char> buffer(256 * 1024);
      while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        std::streamsize got = in.gcount();
        if (got > 0 && !sink(buffer.data(), static_cast<size_t>(got))) return false;
      }
      if (in.bad()) {
        error = "cannot read " + Utf8(file);
        return false;
      }
      return true;
    };
    return true;
  }
};

bool OpenContainer(const fs::path& path, container::StdioSource& source, std::string& error) {
  if (!source.Open(path)) {
    error = "cannot open " + Utf8(path);
    return false;
  }
  return true;
}

// Walks the list and converts names, collecting entries with their paths.
bool Walk(container::ByteSource& source, unsigned code_page, std::vector<ListedEntry>& entries,
          std::string& error) {
  std::string convert_error;
  container::ReadError read_error;
  bool ok = container::ReadFileList(
      source,
      [&](const Entry& e) {
        if (!convert_error.empty()) return;
        std::vector<std::string> parents;
        std::string name;
        for (const std::string& raw : e.parents) {
          std::string u;
          if (!CodePageToUtf8(raw, code_page, u)) {
            convert_error = "a directory name is not valid in code page " + std::to_string(code_page);
            return;
          }
          parents.push_back(u);
        }
        if (!CodePageToUtf8(e.name, code_page, name)) {
          convert_error = "a name is not valid in code page " + std::to_string(code_page);
          return;
        }
        ListedEntry listed;
        listed.path = container::JoinPackagePath(parents, name, e.is_directory);
        listed.offset = e.absolute_offset;
        listed.size = e.size;
        listed.is_directory = e.is_directory;
        entries.push_back(std::move(listed));
      },
      &read_error);
  if (!ok) {
    error = read_error.message + " (at byte " + std::to_string(read_error.position) + ")";
    return false;
  }
  if (!convert_error.empty()) {
    error = convert_error;
    return false;
  }
  return true;
}

}  // namespace

bool CreateContainer(const fs::path& folder, const fs::path& output, unsigned code_page, std::string& error) {
  std::error_code ec;
  if (!CodePageAvailable(code_page)) {
    error = "code page " + std::to_string(code_page) + " is not available";
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    error = Utf8(folder) + " is not a folder";
    return false;
  }
  fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  if (absolute.has_filename() == false) absolute = absolute.parent_path();

  TreeBuilder builder{code_page, {}, 0};
  PackNode root;
  if (!builder.Name(absolute, root.name) || !builder.Directory(absolute, root)) {
    error = builder.error;
    return false;
  }
  if (builder.files == 0) {
    error = Utf8(folder) + " contains no files";
    return false;
  }

  fs::path temp = output;
  temp += ".partial";
  std::FILE* f = OpenForWrite(temp);
  if (!f) {
    error = "cannot write " + Utf8(output);
    return false;
  }
  FileSink sink(f);
  container::WriteError write_error;
  bool ok = container::WriteContainer({root}, sink, &write_error);
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    error = !builder.error.empty() ? builder.error
            : !write_error.message.empty() ? write_error.message
                                            : "cannot write " + Utf8(output);
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, output, ec);
  if (ec) {
    error = "cannot write " + Utf8(output) + ": " + ec.message();
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

bool ListContainer(const fs::path& path, unsigned code_page, std::vector<ListedEntry>& entries, std::string& error) {
  container::StdioSource file;
  if (!OpenContainer(path, file, error)) return false;
  container::BlockCachedSource source(file);
  return Walk(source, code_page, entries, error);
}

bool ExtractEntry(const fs::path& path, const std::string& package_path, const fs::path& output,
                  unsigned code_page, std::string& error) {
  container::StdioSource file;
  if (!OpenContainer(path, file, error)) return false;
  std::vector<ListedEntry> entries;
  {
    container::BlockCachedSource cached(file);
    if (!Walk(cached, code_page, entries, error)) return false;
  }
  auto it = std::find_if(entries.begin(), entries.end(),
                         [&](const ListedEntry& e) { return !e.is_directory && e.path == package_path; });
  if (it == entries.end()) {
    error = "no file " + package_path + " in " + Utf8(path);
    return false;
  }
  std::FILE* out = OpenForWrite(output);
  if (!out) {
    error = "cannot write " + Utf8(output);
    return false;
  }
  bool ok = container::CopyRange(file, it->offset, it->size, 256 * 1024,
                                 [&](const void* d, size_t n) { return std::fwrite(d, 1, n, out) == n; });
  if (std::fclose(out) != 0) ok = false;
  if (!ok) error = "cannot copy " + package_path + " (the container ends early, or the output cannot be written)";
  return ok;
}

bool VerifyContainer(const fs::path& path, unsigned code_page, std::string& error, size_t* file_count) {
  container::StdioSource file;
  if (!OpenContainer(path, file, error)) return false;
  std::vector<ListedEntry> entries;
  {
    container::BlockCachedSource cached(file);
    if (!Walk(cached, code_page, entries, error)) return false;
  }
  size_t files = 0;
  for (const ListedEntry& e : entries) {
    if (e.is_directory) continue;
    ++files;
    if (!container::CopyRange(file, e.offset, e.size, 256 * 1024, [](const void*, size_t) { return true; })) {
      error = "the body of " + e.path + " cannot be read whole";
      return false;
    }
  }
  if (file_count) *file_count = files;
  return true;
}

}  // namespace corvane::pack
