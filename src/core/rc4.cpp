#include "core/rc4.h"

#include <utility>

namespace corvane::crypto {

void Rc4SetKey(Rc4State* st, const uint8_t* key, size_t keyLength) {
  for (uint32_t k = 0; k < 256; ++k) st->s[k] = k;
  st->i = 0;
  st->j = 0;
  if (!key || keyLength == 0) return;
  uint32_t j = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    j = (j + st->s[i] + key[i % keyLength]) & 0xFF;
    std::swap(st->s[i], st->s[j]);
  }
}

void Rc4Crypt(Rc4State* st, uint8_t* buffer, size_t length) {
  uint32_t i = st->i, j = st->j;
  uint32_t* s = st->s;
  for (size_t n = 0; n < length; ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    buffer[n] ^= static_cast<uint8_t>(s[(s[i] + s[j]) & 0xFF]);
  }
  st->i = i;
  st->j = j;
}

}  // namespace corvane::crypto
