#include "engine/Status.h"

namespace corvane::engine {

std::string Status::Describe() const {
  if (ok()) return std::string();
  return what_ + ", error " + std::to_string(error_);
}

}  // namespace corvane::engine
