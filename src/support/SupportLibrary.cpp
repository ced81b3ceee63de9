#include "support/SupportLibrary.h"

#include "base/Log.h"
#include "support/KyNaming.h"
#include "support/SignedContainer.h"
#include "support/WinLogger.h"

namespace {
// Called from the main thread only: start-up and shut-down of the process.
int g_references = 0;
}  // namespace

int32_t SupportLibraryStartup() {
  if (g_references == 0) {
    corvane::CryptoStartup();
    corvane::KyNamespaceStartup();
    delete corvane::ExchangeProcessLogger(new CWinLogger(1, kLoggerSessionName));
  }
  ++g_references;
  return 0;
}

int32_t SupportLibraryCleanup() {
  if (g_references == 0) return -1;
  if (g_references == 1) {
    // Threads that log while the library stops (a worker still ending) may
    // be inside a call that took the logger: it is deleted only once they
    // are out, and left alive if they do not get out in time.
    corvane::ILogger* logger = corvane::ExchangeProcessLogger(nullptr);
    if (corvane::WaitUntilLogCallsEnd(5000)) delete logger;
    corvane::CryptoCleanup();
    corvane::KyNamespaceCleanup();
  }
  --g_references;
  return 0;
}
