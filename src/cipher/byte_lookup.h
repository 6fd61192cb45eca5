// SPDX-License-Identifier: GPL-3.0-or-later
// Looking bytes up in one 256-byte table: 64 at a time with AVX-512 VBMI, one at a time elsewhere.
// The one probe for those instructions and the one 64-byte lookup of the engine.
#pragma once

#include <cstdint>

#ifdef __x86_64__
#include <immintrin.h>
#define TORVEK_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#endif

namespace torvek {

// Whether the vector paths may run: the processor has AVX-512 VBMI and the environment variable
// TORVEK_NO_VECTORS is unset or empty. Setting it makes a processor that has them run the fallback
// that most processors run, for benchmarks and tests; nothing else changes.
bool VectorsAvailable();

// dest[i] = table[source[i]] for n bytes; source and dest may be the same. vectors: whether the
// vector path may be taken where VectorsAvailable().
void Substitute(const uint8_t* source, uint8_t* dest, int64_t n, const uint8_t* table,
                bool vectors);

#ifdef __x86_64__
// A 256-byte table in four registers.
struct VectorTable {
  __m512i quarter[4];
};

TORVEK_VBMI inline VectorTable LoadVectorTable(const uint8_t* table) {
  return {{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
           _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)}};
}

// The entries of 64 bytes at once: two 128-entry permutes (vpermi2b) and a blend on the top bit,
// about 30 times the scalar loop.
TORVEK_VBMI inline __m512i Lookup64(const VectorTable& table, __m512i in) {
  const __m512i low = _mm512_permutex2var_epi8(table.quarter[0], in, table.quarter[1]);
  const __m512i high = _mm512_permutex2var_epi8(table.quarter[2], in, table.quarter[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(in), low, high);
}
#endif

}  // namespace torvek
