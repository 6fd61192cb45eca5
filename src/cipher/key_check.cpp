// Key stream checks made before any source byte is read.
#include "cipher/key_check.h"

#include <bitset>

#include "cipher/exception.h"

namespace torvek {

void CheckKeyStream(const ByteBuffer& key, bool encrypt) {
  const int64_t size = key.Size();
  // An empty key stream passes both checks, since the loop below then runs zero times.
  if (size > 0 && size < 256) {
    throw Exception(
        Format("Mnemonic produced too little key data: %d bytes, fewer than one 256-byte table.",
               static_cast<int>(size)));
  }
  if (!encrypt) return;
  // The division drops a partial last table: 700 bytes give tables 0 and 1, and bytes 512 to 699
  // go unchecked.
  for (int64_t t = 0; t < size / 256; ++t) {
    std::bitset<256> seen;
    for (int i = 0; i < 256; ++i) seen.set(key.Data()[t * 256 + i]);
    // With 256 entries, one repeated value leaves another's bit unset.
    if (!seen.all()) {
      throw Exception(Format(
          "Key table %d is not a permutation of the byte values; a file encrypted with it could "
          "not be decrypted.",
          static_cast<int>(t)));
    }
  }
}

}  // namespace torvek
