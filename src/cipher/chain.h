// SPDX-License-Identifier: GPL-3.0-or-later
// The chain rule of every pass, in the forms the engine needs it. Each byte's table follows from
// the table before it and the ciphertext byte there (the byte written when encrypting, the byte
// read when decrypting): next = (table + ciphertext) mod T. Every step, table and span start of
// the engine is computed by these functions.
#pragma once

#include <cassert>
#include <cstdint>

namespace torvek {

// The table after `table` (below count) once the walk has met ciphertext byte `ciphertext`.
constexpr uint32_t NextTable(uint32_t table, uint32_t ciphertext, uint32_t count) {
  return static_cast<uint32_t>((uint64_t{table} + ciphertext) % count);
}

// The table after `table` once the walk has met ciphertext bytes whose sum is `sum`: the rule
// applied byte by byte adds them up, so decrypting a span needs only the sum of the spans before.
constexpr uint32_t TableAfter(uint32_t table, uint64_t sum, uint32_t count) {
  return NextTable(table, static_cast<uint32_t>(sum % count), count);
}

// a + b mod limit for a and b both below limit: the reduction is one subtraction, which is all a
// step on the chain can afford. The engine's steps use it on tables scaled by 256 (limit T << 8),
// and with a byte for b only where T is at least 256.
// a and b may come in either order; the assert tells a limit given in their place.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
constexpr uint32_t AddBelow(uint32_t a, uint32_t b, uint32_t limit) {
  assert(a < limit && b < limit);
  const uint32_t sum = a + b;
  return sum >= limit ? sum - limit : sum;
}

// The sum of n bytes, which moves a decrypting span's first table; at memory speed.
uint64_t SumBytes(const uint8_t* bytes, int64_t n);

}  // namespace torvek
