// SPDX-License-Identifier: GPL-3.0-or-later
// Decryption of 16 bytes at a time by gathers. Decrypting, a byte's table is the table before the
// block plus the sum of the bytes read before it in the block, modulo the table count: those sums
// are prefix sums of the block (suffix sums walking down, so that the bytes stay where they lie),
// taken modulo the count off the chain. What is left on the chain is one addition and its
// reduction per 16 bytes, and each byte's replacement is the entry (table << 8 | byte), 16 of
// them in one gather.
#include "cipher/gather_decrypt.h"

// The deliberately undefined registers inside some AVX-512 intrinsics look uninitialised to GCC 12
// (as in vector_decrypt.cpp).
#if defined(__x86_64__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "base/check.h"
#include "cipher/byte_lookup.h"

namespace torvek {
namespace {

#ifdef __x86_64__
// A block's 16 bytes sum to at most this; tables beyond it need no reduction of the sums.
constexpr uint32_t kBlockSumBound = 16 * 255;

// v mod count, 32-bit elements below 65536 whose upper halves are zero, as the 16-bit products
// take them: the reciprocal ceil(65536 / count) makes a quotient at most one too large, and adding
// the count back where the rest went below zero mends it (vector_decrypt.cpp reduces the same
// way). Sums of at most kBlockSumBound plus a table stay in range for every count that needs it;
// larger counts have a reciprocal of 0, which leaves v as it is.
struct Reducer {
  __m512i reciprocal;
  __m512i count16;
  __m512i count;
};

TORVEK_VBMI Reducer MakeReducer(uint32_t count) {
  const bool reduces = count <= kBlockSumBound;
  return {_mm512_set1_epi32(reduces ? static_cast<int>((65536 + count - 1) / count) : 0),
          _mm512_set1_epi32(reduces ? static_cast<int>(count) : 0),
          _mm512_set1_epi32(static_cast<int>(count))};
}

TORVEK_VBMI __m512i Reduce(__m512i v, const Reducer& r) {
  const __m512i quotient = _mm512_mulhi_epu16(v, r.reciprocal);
  const __m512i rest = _mm512_sub_epi32(v, _mm512_mullo_epi16(quotient, r.count16));
  // Below zero the rest is a huge unsigned number and the rest plus the count the smaller one.
  return _mm512_min_epu32(rest, _mm512_add_epi32(rest, r.count));
}

// a + b mod count for a and b below count: where the sum reaches the count, the sum less the
// count wraps round to a larger unsigned number than the sum.
TORVEK_VBMI __m512i AddBelow(__m512i a, __m512i b, const Reducer& r) {
  const __m512i sum = _mm512_add_epi32(a, b);
  return _mm512_min_epu32(sum, _mm512_sub_epi32(sum, r.count));
}

// v's elements moved k places along the walk (to higher positions walking up, lower walking
// down), zeros coming in.
template <Walk kWalk, int k>
TORVEK_VBMI __m512i Along(__m512i v) {
  const __m512i zero = _mm512_setzero_si512();
  if constexpr (kWalk == Walk::kUpward) {
    return _mm512_alignr_epi32(v, zero, 16 - k);
  } else {
    return _mm512_alignr_epi32(zero, v, k);
  }
}

// The 16 bytes at `at` that `mask` selects (the others read as 0 and left alone), decrypted from
// `table`, a broadcast. Returns the table after them, broadcast.
template <Walk kWalk, bool kWhole>
TORVEK_VBMI __m512i DecryptBlock(uint8_t* at, __mmask64 mask, __m512i table, const uint8_t* inverse,
                                 const Reducer& r) {
  // Whole blocks are read and written unmasked, which some processors do much faster.
  const __m128i read = kWhole ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(at))
                              : _mm512_castsi512_si128(_mm512_maskz_loadu_epi8(mask, at));
  const __m512i bytes = _mm512_cvtepu8_epi32(read);
  // Each byte's sum with the bytes before it in the walk, modulo the count.
  __m512i sums = bytes;
  sums = _mm512_add_epi32(sums, Along<kWalk, 1>(sums));
  sums = _mm512_add_epi32(sums, Along<kWalk, 2>(sums));
  sums = _mm512_add_epi32(sums, Along<kWalk, 4>(sums));
  sums = _mm512_add_epi32(sums, Along<kWalk, 8>(sums));
  sums = Reduce(sums, r);
  const __m512i tables = AddBelow(table, Along<kWalk, 1>(sums), r);
  // The block's last byte in walk order holds the whole block's sum.
  const __m512i last = _mm512_set1_epi32(kWalk == Walk::kUpward ? 15 : 0);
  const __m512i after = AddBelow(table, _mm512_permutexvar_epi32(last, sums), r);
  // The entries are read as the aligned 4 bytes that hold them, which never reach past the last
  // table, and shifted down to the byte wanted.
  const __m512i three = _mm512_set1_epi32(3);
  const __m512i entry = _mm512_or_si512(_mm512_slli_epi32(tables, 8), bytes);
  const __m512i words = _mm512_i32gather_epi32(_mm512_andnot_si512(three, entry),
                                               static_cast<const void*>(inverse), 1);
  const __m512i out =
      _mm512_srlv_epi32(words, _mm512_slli_epi32(_mm512_and_si512(bytes, three), 3));
  const __m128i written = _mm512_cvtepi32_epi8(out);
  if constexpr (kWhole) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), written);
  } else {
    _mm512_mask_storeu_epi8(at, mask, _mm512_castsi128_si512(written));
  }
  return after;
}

// The blocks lie at the walk's beginning, the bytes that fill no block at its end, which the last
// block takes under a mask.
// DecryptByGathers has checked that table is below count.
template <Walk kWalk>
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
TORVEK_VBMI uint32_t DecryptBlocks(uint8_t* data, int64_t n, const uint8_t* inverse, uint32_t count,
                                   uint32_t table) {
  const Reducer r = MakeReducer(count);
  __m512i state = _mm512_set1_epi32(static_cast<int>(table));
  const int64_t blocks = n / 16;
  const auto rest = static_cast<int>(n - 16 * blocks);
  for (int64_t k = 0; k < blocks; ++k) {
    uint8_t* at = kWalk == Walk::kUpward ? data + 16 * k : data + n - 16 * (k + 1);
    state = DecryptBlock<kWalk, true>(at, 0, state, inverse, r);
  }
  if (rest > 0) {
    // Walking down the rest lies at the lowest addresses: its block reaches past them, masked.
    uint8_t* at = kWalk == Walk::kUpward ? data + 16 * blocks : data;
    const auto mask = static_cast<__mmask64>((1u << rest) - 1);
    state = DecryptBlock<kWalk, false>(at, mask, state, inverse, r);
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(state)));
}
#endif

}  // namespace

bool CanDecryptByGathers(uint32_t table_count) {
  return table_count >= kMinGatherTables && VectorsAvailable();
}

bool DecryptsByGathers(const PassTables& tables, const EngineOptions& options) {
  return tables.Direction() == CipherDirection::kDecrypt && options.vectors &&
         CanDecryptByGathers(tables.TableCount());
}

uint32_t DecryptByGathers(uint8_t* data, int64_t n, Walk walk, const uint8_t* inverse,
                          uint32_t count, uint32_t table) {
  TORVEK_CHECK(count >= 2 && VectorsAvailable() && table < count && n >= 0);
#ifdef __x86_64__
  if (walk == Walk::kUpward) return DecryptBlocks<Walk::kUpward>(data, n, inverse, count, table);
  return DecryptBlocks<Walk::kDownward>(data, n, inverse, count, table);
#else
  // VectorsAvailable holds on no other processor.
  return table;
#endif
}

}  // namespace torvek
