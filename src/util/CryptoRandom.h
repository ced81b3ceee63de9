// Random numbers that others cannot predict, for the names of the program's
// private folders and temporary files: a name others can predict could be
// taken by them first.
#pragma once

#include <cstdint>

namespace corvane {

// A 32-bit value from the system's cryptographic generator (RtlGenRandom,
// else the CryptoAPI's default provider).
uint32_t CryptoRandom();

}  // namespace corvane
