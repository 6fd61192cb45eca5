// SPDX-License-Identifier: GPL-3.0-or-later
// The byte sum of a span.
#include "cipher/chain.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace torvek {

// SSE2's sum of absolute differences runs at memory speed; a plain loop widening each byte took
// half of a decrypting pass.
uint64_t SumBytes(const uint8_t* bytes, int64_t n) {
  uint64_t sum = 0;
  int64_t i = 0;
#ifdef __SSE2__
  __m128i total = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    total = _mm_add_epi64(total, _mm_sad_epu8(sixteen, _mm_setzero_si128()));
  }
  sum = static_cast<uint64_t>(_mm_cvtsi128_si64(total)) +
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
#endif
  for (; i < n; ++i) sum += bytes[i];
  return sum;
}

}  // namespace torvek
