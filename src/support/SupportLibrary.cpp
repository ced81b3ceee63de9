#include "support/SupportLibrary.h"

#include "support/KyNaming.h"
#include "support/Log.h"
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
    delete corvane::ExchangeProcessLogger(nullptr);
    corvane::CryptoCleanup();
    corvane::KyNamespaceCleanup();
  }
  --g_references;
  return 0;
}
