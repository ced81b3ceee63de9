// Writes valid containers into a folder, as seeds for the fuzzer.
#include <cstdio>
#include <functional>
#include <string>

#include "container_builder.h"
#include "core/container_format.h"
#include "packed_container.h"
#include "saved_bytes.h"

using namespace corvane::container;
using corvane::testing::DirNode;
using corvane::testing::FileNode;
using corvane::testing::PackedContainer;

namespace {

bool Save(const std::string& dir, const std::string& name, const std::string& bytes) {
  return corvane::testing::SaveBytes(dir + "/" + name, bytes.data(), bytes.size());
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
             PackedContainer({DirNode(
                 "PackageFiles",
                 {FileNode("InstallConfig.xml", "<?xml version=\"1.0\"?><a/>"),
                  DirNode("Reg", {FileNode("x64.reg", "REGEDIT4"), FileNode("x86.reg", "REGEDIT4")}),
                  DirNode("System32(x64)", {DirNode("deep", {FileNode("m.dll", "MZ")}), FileNode("e", "")}),
                  FileNode("\xCB\xB5\xC3\xF7.txt", "gbk name")})}));
  ok &= Save(dir, "top-files.combine", PackedContainer({FileNode("a", "1"), FileNode("b", "22"), DirNode("d", {})}));
  return ok ? 0 : 1;
}
