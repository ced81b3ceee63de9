// The one result type of the engine's work items: success, or what failed
// (the key and value, the file, the certificate, ...) with the system's
// error code, or a stop the user asked for.
#pragma once

#include <windows.h>

#include <string>

namespace corvane::engine {

class Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  // `what` names the thing in the log's words, e.g. "the value \"DisplayName\"
  // of HKLM\SOFTWARE\... (32-bit view)" or "the file C:\...\x.dll".
  static Status Failed(std::string what, DWORD error) { return Status(Kind::kFailed, std::move(what), error); }
  // The user stopped the run (Cancel, or the programs in use not closed).
  static Status Cancelled(std::string what) { return Status(Kind::kCancelled, std::move(what), ERROR_CANCELLED); }

  bool ok() const { return kind_ == Kind::kOk; }
  bool cancelled() const { return kind_ == Kind::kCancelled; }
  const std::string& what() const { return what_; }
  DWORD error() const { return error_; }
  // "the file C:\x.dll, error 5" (empty for success).
  std::string Describe() const;

  // Keeps the first failure: `this` unless it is a success.
  Status& Also(const Status& other) {
    if (ok() && !other.ok()) *this = other;
    return *this;
  }

 private:
  enum class Kind { kOk, kFailed, kCancelled };
  Status(Kind kind, std::string what, DWORD error) : kind_(kind), what_(std::move(what)), error_(error) {}
  Kind kind_ = Kind::kOk;
  std::string what_;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace corvane::engine
