#include "util/Unattended.h"

#include <atomic>

namespace corvane {

namespace {
std::atomic<bool> g_unattended{false};
}  // namespace

void SetUnattended(bool unattended) { g_unattended = unattended; }

bool IsUnattended() { return g_unattended; }

}  // namespace corvane
