// The naming rule of the support library's named objects, and the private
// object namespace they live in on Windows Vista and later.
//
// A name is prefix + kind + the caller's name:
//   prefix  "NAMESPACE_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5" (the alias of
//           the private namespace) when GetOsVersionCode(), taken as
//           unsigned, is at least 0x225 (Vista); "Global" before Vista
//   kind    "\SHARE_MEMORY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5", "\Event"
//           or "\Mutex"
// The private namespace lets installers and collectors of different
// integrity levels and sessions meet; where it cannot be set up (the system
// lacks the namespace functions) no name can be built and the operation
// that needed it fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

enum class KyObjectKind { kShareMemory, kEvent, kMutex };

// Capacities of the name buffers, terminator included: longer names are cut.
inline constexpr size_t kKyEventNameCapacity = 256;
inline constexpr size_t kKyObjectNameCapacity = 260;

inline constexpr char kKyBoundaryName[] = "BOUNDARY_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5";
inline constexpr char kKyNamespaceAlias[] = "NAMESPACE_D4D4AAA9_D2DB_4809_B42A_B142A9A689E5";

// Writes prefix + kind + name into out (capacity characters, terminator
// included; a longer result is cut). 0, 0xE0600007 for null arguments or a
// zero capacity, or the status of the namespace set-up that failed.
uint32_t KyBuildObjectName(KyObjectKind kind, const wchar_t* name, wchar_t* out, size_t capacity);

// The per-process namespace record. It lives at the start of the 1024-byte
// mapping "Local\TesselV2_MapFile_<pid>", guarded by the mutex
// "Local\TesselV2_Mutex_<pid>", where the modules of the process can read
// it. The installer carries the library in one module only: the record's
// objects are made by that module, and anybody else's are refused.
#if defined(_WIN64)
using KyRecordHandle = uint64_t;
#else
using KyRecordHandle = uint32_t;
#endif
struct KyNamespaceRecord {
  KyRecordHandle kernel32;   // finds the namespace functions at release time
  KyRecordHandle boundary;   // boundary descriptor, 0 when not set up
  KyRecordHandle nameSpace;  // private namespace, 0 when not set up
  char boundaryName[260];
  char alias[260];
};
#if !defined(_WIN64)
static_assert(sizeof(KyNamespaceRecord) == 532, "namespace record layout");
#endif

// The handles of the namespace are kept in the process's own memory; the
// shared record is a copy written for the process's modules and is never
// read back. Its mutex and mapping are created by the first set-up and kept
// open for the process; when either already exists (made by another
// process) the set-up fails with ERROR_ALREADY_EXISTS. Waits for the record
// mutex are bounded.
//
// Sets the private namespace up when the process has none yet (see the
// source for the steps) and copies the record into *record when given.
// 0, or why the namespace could not be set up (0xE0600007 when kernel32
// lacks one of the namespace functions).
uint32_t KyNamespaceSetUp(KyNamespaceRecord* record);

// Support-library start and stop: set the namespace up, and close it again
// (the namespace and the boundary descriptor; the record stays for the
// process). Startup's status only informs: the channel retries the set-up
// whenever it builds a name.
uint32_t KyNamespaceStartup();
void KyNamespaceCleanup();

}  // namespace corvane
