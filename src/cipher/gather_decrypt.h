// SPDX-License-Identifier: GPL-3.0-or-later
// Decryption of 16 bytes at a time with AVX-512 gathers, for keys of many tables.
#pragma once

#include <cstdint>

#include "cipher/pass_engine.h"
#include "cipher/pass_steps.h"
#include "cipher/pass_tables.h"

namespace torvek {

// From this many tables on, 16 lookups in one gather beat the lanes' one-byte steps: the inverse
// tables (1 MiB at 4,096 tables) no longer stay in the second-level cache, and the 16 loads of a
// gather wait for the memory side by side. One decrypting pass on two cores (bench
// BM_DecryptPass), GB/s by gathers against the steps: 65 tables 1.98 / 3.09, 1000 1.90 / 2.74,
// 4000 1.97 / 1.81, 16,000 1.65 / 1.42, 66,000 0.67 / 0.28.
inline constexpr uint32_t kMinGatherTables = 4000;

// Whether the engine decrypts with so many tables by gathers (VectorsAvailable).
bool CanDecryptByGathers(uint32_t table_count);

// Whether a walk with these tables and options decrypts by gathers: decrypting, with the vector
// paths allowed, and as CanDecryptByGathers says. Keys of so few tables that they decrypt in
// vectors (CanDecryptInVectors) are never taken.
bool DecryptsByGathers(const PassTables& tables, const EngineOptions& options);

// Decrypts the n bytes at data (its lowest address), walking upward or downward from table
// `table`, with the inverse tables (table t's at offset t << 8). Returns the table for the byte
// after the last. Takes any count from 2 on where VectorsAvailable() (checked), and table < count.
uint32_t DecryptByGathers(uint8_t* data, int64_t n, Walk walk, const uint8_t* inverse,
                          uint32_t count, uint32_t table);

// Decrypting with many tables where the processor has AVX-512: a lane is walked 16 bytes at a
// time (see gather_decrypt.cpp); it holds what VectorDecryptSpan holds, one lane a group too.
struct GatherDecryptSpan : VectorDecryptSpan {
  using VectorDecryptSpan::VectorDecryptSpan;
};

}  // namespace torvek
