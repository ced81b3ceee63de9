// Start and stop of the support library (reference-counted): the signature
// check's lock and arithmetic, the log channel's private namespace and the
// process-wide logger.
#pragma once

#include <cstdint>

// Returns 0. Does its work only on the first call.
int32_t SupportLibraryStartup();
// Returns 0, or -1 when called more often than SupportLibraryStartup. The
// last matching call flushes and deletes the logger and releases the rest.
int32_t SupportLibraryCleanup();

// The logger's channel session name.
inline constexpr wchar_t kLoggerSessionName[] = L"{CBF824D9-7526-4a1b-8105-BC0F0A0C7C14}";
