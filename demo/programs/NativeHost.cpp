// The Edge native messaging host (dravik.chrome.QX.NativeHost.exe).
//
// The browser starts it with the extension's origin as argument and talks to
// it over standard input and output: every message is a 32-bit length in
// native (little-endian) byte order followed by that many bytes of UTF-8
// JSON. The demo host answers each message with the same message. It ends
// when the browser closes the pipe, and on a malformed frame: a length of 0,
// or one above 1 MB, the largest message a host may send back.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kMaxMessage = 1024 * 1024;

bool ReadExactly(HANDLE in, void* buffer, DWORD size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    DWORD got = 0;
    if (!ReadFile(in, p, size, &got, nullptr) || got == 0) return false;
    p += got;
    size -= got;
  }
  return true;
}

bool WriteExactly(HANDLE out, const void* buffer, DWORD size) {
  auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    DWORD put = 0;
    if (!WriteFile(out, p, size, &put, nullptr) || put == 0) return false;
    p += put;
    size -= put;
  }
  return true;
}

}  // namespace

int wmain() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !in || !out) return 1;
  std::vector<char> message;
  for (;;) {
    uint32_t length = 0;
    if (!ReadExactly(in, &length, sizeof length)) return 0;  // the browser closed the pipe
    if (length == 0 || length > kMaxMessage) return 2;
    message.resize(length);
    if (!ReadExactly(in, message.data(), length)) return 2;
    if (!WriteExactly(out, &length, sizeof length) || !WriteExactly(out, message.data(), length)) return 3;
    FlushFileBuffers(out);
  }
}
