// SPDX-License-Identifier: GPL-3.0-or-later
// Keys whose candidate tables never become one, whatever the bytes, and which do not repeat.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/byte_buffer.h"
#include "cipher_fixtures.h"

namespace torvek::fixtures {

// Two permutation tables that differ but give bytes of the same parity for every byte value: a
// walk's table index then changes parity alike from either table, and the candidates 0 and 1
// stay apart for ever.
inline ByteBuffer ParityBoundKey(uint64_t seed) {
  const ByteBuffer first = PermutationKey(1, seed);
  std::vector<uint8_t> bytes(first.Data(), first.Data() + 256);
  bytes.insert(bytes.end(), first.Data(), first.Data() + 256);
  uint8_t* second = bytes.data() + 256;
  // Swap two entries of the same parity.
  const int i = 0;
  int j = 1;
  while ((second[j] ^ second[i]) & 1) ++j;
  std::swap(second[i], second[j]);
  return FromBytes(bytes);
}

}  // namespace torvek::fixtures
