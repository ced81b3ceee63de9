// Status codes: 0 is success, Win32 error codes pass through, and our own
// codes have the form 0xE06xxxxx. The support library answers with them, and
// the helpers below it that share its calls (the OS version query) too.
#pragma once

#include <cstdint>

namespace corvane {

inline constexpr uint32_t KY_OK = 0;
inline constexpr uint32_t KY_E_WAIT_FAILED = 0xE0600001;  // mutex wait timed out or failed
inline constexpr uint32_t KY_E_NO_MEMORY = 0xE0600002;
inline constexpr uint32_t KY_E_DATA_MISSING = 0xE0600003;  // no XML declaration; empty session name
inline constexpr uint32_t KY_E_REQUEST_TOO_LARGE = 0xE0600004;
inline constexpr uint32_t KY_E_BUFFER_TOO_SMALL = 0xE0600005;
inline constexpr uint32_t KY_E_BAD_SIGNATURE = 0xE0600006;
inline constexpr uint32_t KY_E_INVALID_PARAMETER = 0xE0600007;  // also: a system function is missing
inline constexpr uint32_t KY_E_OFFSET_OUTSIDE = 0xE0600009;
inline constexpr uint32_t KY_E_RANGE_OUTSIDE = 0xE060000A;
inline constexpr uint32_t KY_E_UNKNOWN_SESSION = 0xE060000C;
inline constexpr uint32_t KY_E_COLLECTOR_GONE = 0xE060000E;
inline constexpr uint32_t KY_E_SUBSTITUTION = 0xE0607000;
inline constexpr uint32_t KY_E_ENCODING_UNKNOWN = 0xE0607001;
inline constexpr uint32_t KY_E_NOT_FOUND = 0xE0607003;
inline constexpr uint32_t KY_E_VALUE_TOO_LONG = 0xE0607004;
inline constexpr uint32_t KY_E_XML_PARSE = 0xE0609000;

}  // namespace corvane
