// SPDX-License-Identifier: GPL-3.0-or-later
// The processor probe and the one-table lookup.
#include "cipher/byte_lookup.h"

#include <cstdlib>

namespace torvek {
namespace {

// Each entry is read before its place is written, so dest may equal source, but must not start
// partway into it.
void SubstituteScalar(const uint8_t* source, uint8_t* dest, int64_t n, const uint8_t* table) {
  for (int64_t i = 0; i < n; ++i) dest[i] = table[source[i]];
}

#ifdef __x86_64__
TORVEK_VBMI void SubstituteVectors(const uint8_t* source, uint8_t* dest, int64_t n,
                                   const uint8_t* table) {
  const VectorTable vectors = LoadVectorTable(table);
  int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    _mm512_storeu_si512(dest + i, Lookup64(vectors, _mm512_loadu_si512(source + i)));
  }
  // For n = 150 the loop stops at i = 128 and the last 22 bytes go one by one, so nothing past n
  // is touched.
  SubstituteScalar(source + i, dest + i, n - i, table);
}
#endif

}  // namespace

bool VectorsAvailable() {
#ifdef __x86_64__
  // Probed once, on the first call: changing the variable later in the process has no effect.
  static const bool available = [] {
    const char* off = std::getenv("TORVEK_NO_VECTORS");
    return (off == nullptr || *off == '\0') && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  }();
  return available;
#else
  return false;
#endif
}

void Substitute(const uint8_t* source, uint8_t* dest, int64_t n, const uint8_t* table,
                bool vectors) {
#ifdef __x86_64__
  // The flag can only turn vectors off; without the probe, a processor lacking these instructions
  // would fault.
  if (vectors && VectorsAvailable()) {
    SubstituteVectors(source, dest, n, table);
    return;
  }
#endif
  SubstituteScalar(source, dest, n, table);
}

}  // namespace torvek
