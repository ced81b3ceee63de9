// Writes valid containers into a folder, as seeds for the fuzzer.
#include <cstdio>
#include <functional>
#include <string>

#include "container_builder.h"
#include "core/container_format.h"

using namespace corvane::container;

namespace {

bool Save(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

PackNode File(const std::string& name, const std::string& body) {
  PackNode n;
  n.name = name;
  n.size = body.size();
  n.write_body = [body](const std::function<bool(const void*, size_t)>& sink) { return sink(body.data(), body.size()); };
  return n;
}

PackNode Dir(const std::string& name, std::vector<PackNode> children) {
  PackNode n;
  n.name = name;
  n.is_directory = true;
  n.children = std::move(children);
  return n;
}

std::string Write(const std::vector<PackNode>& top) {
  struct StringSink : ByteSink {
    std::string out;
    bool Write(const void* d, size_t n) override {
      out.append(static_cast<const char*>(d), n);
      return true;
    }
  } sink;
  WriteContainer(top, sink);
  return sink.out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_container_seeds DIR\n");
    return 2;
  }
  std::string dir = argv[1];
  bool ok = Save(dir, "small.combine", corvane::testing::MakeSmallContainer().bytes);
  ok &= Save(dir, "empty-list.combine", corvane::testing::RawList({}, 0) + corvane::testing::RawTrailer());
  ok &= Save(dir, "package.combine",
             Write({Dir("PackageFiles", {File("InstallConfig.xml", "<?xml version=\"1.0\"?><a/>"),
                                         Dir("Reg", {File("x64.reg", "REGEDIT4"), File("x86.reg", "REGEDIT4")}),
                                         Dir("System32(x64)", {Dir("deep", {File("m.dll", "MZ")}), File("e", "")}),
                                         File("\xCB\xB5\xC3\xF7.txt", "gbk name")})}));
  ok &= Save(dir, "top-files.combine", Write({File("a", "1"), File("b", "22"), Dir("d", {})}));
  return ok ? 0 : 1;
}
