// RC4, used to scramble the payload of signed configuration containers (the
// key travels in the container itself: this hides the text, it does not keep
// it secret). Encrypting and decrypting are the same operation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::crypto {

struct Rc4State {
  uint32_t i;
  uint32_t j;
  uint32_t s[256];
};

// Key scheduling; a key of length 0 leaves the identity permutation.
void Rc4SetKey(Rc4State* state, const uint8_t* key, size_t keyLength);
// Transforms the buffer in place and advances the state.
void Rc4Crypt(Rc4State* state, uint8_t* buffer, size_t length);

}  // namespace corvane::crypto
