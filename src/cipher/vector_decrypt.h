// SPDX-License-Identifier: GPL-3.0-or-later
// Decryption of 64 bytes at a time with AVX-512 VBMI, for keys of a few tables.
#pragma once

#include <cstdint>

#include "cipher/pass_engine.h"

namespace torvek {

// Each table costs a few instructions per 64 bytes; up to this many tables that beats the lanes'
// one-byte steps. One decrypting pass on two cores (bench BM_DecryptPass), GB/s in vectors
// against lanes: 2 tables 7.3 / 3.1, 12 tables 3.8 / 3.3, 16 tables 3.1 / 3.1 to 3.4,
// 32 tables 1.9 / 3.3.
inline constexpr uint32_t kMaxVectorTables = 14;

// Whether this processor may decrypt with so many tables in vectors (VectorsAvailable).
bool CanDecryptInVectors(uint32_t table_count);

// Decrypts the n bytes at data (its lowest address), walking upward or downward from table
// `table`, with the inverse tables (table t's at offset t << 8). Returns the table for the byte
// after the last. Needs CanDecryptInVectors(count) (checked: the 16-bit sums of a block and the
// blend over every table are sized for it) and table < count.
uint32_t DecryptInVectors(uint8_t* data, int64_t n, Walk walk, const uint8_t* inverse,
                          uint32_t count, uint32_t table);

}  // namespace torvek
