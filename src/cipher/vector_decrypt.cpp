// SPDX-License-Identifier: GPL-3.0-or-later
// Decryption of 64 bytes at a time. Decrypting, a byte's table is the start table plus the sum of
// the bytes read before it, modulo the table count (TableAfter): the sums of a block are prefix
// sums, and no chain is left. With a handful of tables, each byte is then looked up in every table
// at once (Lookup64) and the one its sum selects is kept.
#include "cipher/vector_decrypt.h"

#ifdef __x86_64__
// GCC 12 takes the deliberately undefined registers inside some AVX-512 intrinsics for
// uninitialised variables of ours.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

#include "base/check.h"
#include "cipher/byte_lookup.h"
#include "cipher/chain.h"

namespace torvek {
namespace {

// One byte at a time, for what does not fill a block.
uint32_t DecryptBytes(uint8_t* data, int64_t n, Walk walk, const uint8_t* inverse, uint32_t count,
                      uint32_t table) {
  for (int64_t i = 0; i < n; ++i) {
    uint8_t& b = data[walk == Walk::kUpward ? i : n - 1 - i];
    const uint8_t in = b;
    b = inverse[(static_cast<size_t>(table) << 8) | in];
    table = NextTable(table, in, count);
  }
  return table;
}

#ifdef __x86_64__
// The log steps of a prefix sum over 32 16-bit elements: each element's index moved up by 1, 2, 4,
// 8 and 16, the elements moved in from below zero.
struct PrefixSteps {
  __m512i index[5];
  __mmask32 keep[5];
};

TORVEK_VBMI PrefixSteps MakePrefixSteps() {
  PrefixSteps steps{};
  for (int s = 0; s < 5; ++s) {
    const int k = 1 << s;
    alignas(64) uint16_t index[32];
    for (int i = 0; i < 32; ++i) index[i] = static_cast<uint16_t>(i >= k ? i - k : 0);
    steps.index[s] = _mm512_load_si512(index);
    steps.keep[s] = static_cast<__mmask32>(~((1u << k) - 1));
  }
  return steps;
}

// The sums of the elements before each one (exclusive prefix sums) of 32 16-bit elements.
TORVEK_VBMI __m512i PrefixSums(__m512i v, const PrefixSteps& steps) {
  __m512i sums = v;
  for (int s = 0; s < 5; ++s) {
    sums =
        _mm512_add_epi16(sums, _mm512_maskz_permutexvar_epi16(steps.keep[s], steps.index[s], sums));
  }
  return _mm512_sub_epi16(sums, v);
}

struct Reducer {
  __m512i count;
  __m512i reciprocal;  // ceil(65536 / count)
};

// v mod count for v below 16384 + 256: the reciprocal's error keeps the quotient within one of
// the true one, which a single correction mends. 32 bytes sum to at most 8160, plus a table below
// count: within that bound for every count up to kMaxVectorTables.
TORVEK_VBMI __m512i Reduce(__m512i v, const Reducer& r) {
  const __m512i quotient = _mm512_mulhi_epu16(v, r.reciprocal);
  const __m512i rest = _mm512_sub_epi16(v, _mm512_mullo_epi16(quotient, r.count));
  const __mmask32 negative = _mm512_cmplt_epi16_mask(rest, _mm512_setzero_si512());
  return _mm512_mask_add_epi16(rest, negative, rest, r.count);
}

TORVEK_VBMI uint32_t DecryptBlocks(uint8_t* data, int64_t blocks, Walk walk, const uint8_t* inverse,
                                   uint32_t count, uint32_t table) {
  alignas(64) uint8_t reversed_index[64];
  for (int i = 0; i < 64; ++i) reversed_index[i] = static_cast<uint8_t>(63 - i);
  const __m512i reverse = _mm512_load_si512(reversed_index);
  const Reducer reducer{_mm512_set1_epi16(static_cast<int16_t>(count)),
                        _mm512_set1_epi16(static_cast<int16_t>((65536 + count - 1) / count))};
  const PrefixSteps steps = MakePrefixSteps();
  const bool upward = walk == Walk::kUpward;
  for (int64_t k = 0; k < blocks; ++k) {
    uint8_t* block = upward ? data + 64 * k : data + 64 * (blocks - 1 - k);
    // In walk order: reversed when walking down, so that sums run the way the walk does.
    __m512i in = _mm512_loadu_si512(block);
    if (!upward) in = _mm512_permutexvar_epi8(reverse, in);
    const __m512i low = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(in));
    const __m512i high = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(in, 1));
    const auto low_total = static_cast<uint32_t>(
        _mm512_reduce_add_epi32(_mm512_madd_epi16(low, _mm512_set1_epi16(1))));
    const auto high_total = static_cast<uint32_t>(
        _mm512_reduce_add_epi32(_mm512_madd_epi16(high, _mm512_set1_epi16(1))));
    const __m512i low_index = Reduce(
        _mm512_add_epi16(PrefixSums(low, steps), _mm512_set1_epi16(static_cast<int16_t>(table))),
        reducer);
    const __m512i high_index =
        Reduce(_mm512_add_epi16(PrefixSums(high, steps), _mm512_set1_epi16(static_cast<int16_t>(
                                                             TableAfter(table, low_total, count)))),
               reducer);
    const __m512i index =
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(low_index)),
                           _mm512_cvtepi16_epi8(high_index), 1);
    __m512i out = _mm512_setzero_si512();
    for (uint32_t t = 0; t < count; ++t) {
      const __m512i replaced =
          Lookup64(LoadVectorTable(inverse + (static_cast<size_t>(t) << 8)), in);
      const __mmask64 mine = _mm512_cmpeq_epi8_mask(index, _mm512_set1_epi8(static_cast<char>(t)));
      out = _mm512_mask_blend_epi8(mine, out, replaced);
    }
    if (!upward) out = _mm512_permutexvar_epi8(reverse, out);
    _mm512_storeu_si512(block, out);
    table = TableAfter(table, uint64_t{low_total} + high_total, count);
  }
  return table;
}
#endif

}  // namespace

bool CanDecryptInVectors(uint32_t table_count) {
  return table_count >= 2 && table_count <= kMaxVectorTables && VectorsAvailable();
}

uint32_t DecryptInVectors(uint8_t* data, int64_t n, Walk walk, const uint8_t* inverse,
                          uint32_t count, uint32_t table) {
  TORVEK_CHECK(CanDecryptInVectors(count) && table < count && n >= 0);
#ifdef __x86_64__
  // The blocks lie at the walk's beginning, the bytes that fill no block at its end.
  const int64_t blocks = n / 64;
  const int64_t rest = n - 64 * blocks;
  if (walk == Walk::kUpward) {
    table = DecryptBlocks(data, blocks, walk, inverse, count, table);
    return DecryptBytes(data + 64 * blocks, rest, walk, inverse, count, table);
  }
  table = DecryptBlocks(data + rest, blocks, walk, inverse, count, table);
  return DecryptBytes(data, rest, walk, inverse, count, table);
#else
  return DecryptBytes(data, n, walk, inverse, count, table);
#endif
}

}  // namespace torvek
