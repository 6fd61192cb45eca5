// SPDX-License-Identifier: GPL-3.0-or-later
// Counting the byte values that a table lacks.
#include "lexicon/permutation.h"

#include <bitset>

namespace torvek {

int MissingByteValues(const uint8_t* table) {
  std::bitset<256> seen;
  for (int i = 0; i < 256; ++i) seen.set(table[i]);
  return 256 - static_cast<int>(seen.count());
}

}  // namespace torvek
