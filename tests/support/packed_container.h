// A container written by the project's own writer into memory, for tests,
// seeds and benchmarks that need one built from PackNodes.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/container_format.h"

namespace corvane::testing {

// A file holding `body` (kept by the node).
inline container::PackNode FileNode(const std::string& name, std::string body) {
  container::PackNode n;
  n.name = name;
  n.size = body.size();
  n.write_body = [body = std::move(body)](const std::function<bool(const void*, size_t)>& sink) {
    return sink(body.data(), body.size());
  };
  return n;
}

inline container::PackNode DirNode(const std::string& name, std::vector<container::PackNode> children) {
  container::PackNode n;
  n.name = name;
  n.is_directory = true;
  n.children = std::move(children);
  return n;
}

// The container's bytes; empty when the writer refuses the tree.
inline std::string PackedContainer(const std::vector<container::PackNode>& top) {
  struct StringSink : container::ByteSink {
    std::string out;
    bool Write(const void* data, size_t n) override {
      out.append(static_cast<const char*>(data), n);
      return true;
    }
  } sink;
  if (!container::WriteContainer(top, sink)) return std::string();
  return sink.out;
}

}  // namespace corvane::testing
