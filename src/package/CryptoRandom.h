// Random numbers that others cannot predict, for the names the package
// parser makes (the working directory, the temporary file of an extraction):
// a name others can predict could be taken by them first.
#pragma once

#include <cstdint>

namespace corvane {

// A 32-bit value from the system's cryptographic generator (RtlGenRandom);
// OpenSSL's generator when that is missing.
uint32_t CryptoRandom();

}  // namespace corvane
