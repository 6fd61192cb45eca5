// SPDX-License-Identifier: GPL-3.0-or-later
// Repeats: runs of a walk whose bytes repeat with a short period: runs of one byte value
// (zero-filled disk images), and what an encrypting pass makes of them, which repeats with the
// period of the tables' cycle. Over such a repeat a chain's tables cycle too, so an encrypting walk
// finds the cycle and copies the bytes it gives instead of looking them up one by one, and the
// candidate tables of a lane, which it never makes one, are not followed through it.
#pragma once

#include <cstdint>

#include "cipher/pass_engine.h"

namespace torvek {

// The longest period looked for: the tables that one byte value leads through cycle within a few
// hundred steps even for the largest keys, and a pass over such a cycle repeats with its length.
inline constexpr int64_t kMaxRepeatPeriod = 4096;
// Shorter repeats are walked as any others: finding their cycle would save too little.
inline constexpr int64_t kMinRepeatLength = 4096;

struct Repeat {
  int64_t period = 0;  // 0: no repeat
  int64_t length = 0;  // bytes in walk order from the offset asked about, period included
};

// Whether the walk's bytes from walk offset `offset` (offset w is position w going up, size - 1 - w
// going down) repeat with a period of at most kMaxRepeatPeriod for at least kMinRepeatLength bytes,
// looking at no more than `available` bytes. Costs a scan of about kMaxRepeatPeriod bytes when they
// do not, and a comparison at memory speed of the repeat when they do.
Repeat FindRepeat(const uint8_t* data, int64_t size, Walk walk, int64_t offset, int64_t available);

// Where a repeat is written, in walk offsets.
struct RepeatCopy {
  int64_t offset;  // the first byte made
  int64_t count;   // how many are made
  int64_t span;    // how far back each one's model lies
};

// Makes the `count` bytes from walk offset `offset` on repeat the `span` bytes before them: byte w
// becomes byte w - span, in walk order, at memory speed.
void RepeatBytes(uint8_t* data, int64_t size, Walk walk, const RepeatCopy& copy);

}  // namespace torvek
