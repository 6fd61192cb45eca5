// SPDX-License-Identifier: GPL-3.0-or-later
// How random a run of bytes looks: its byte entropy, and what the entropy of as many random bytes
// would be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torvek {

// The entropy of the bytes' frequencies in bits per byte, 0 (one value repeated) to 8 (every value
// equally often); 0 for no bytes. Counts as the sample stands, so a short sample of random bytes
// measures less than 8 (see ExpectedRandomEntropy).
double ByteEntropy(std::span<const uint8_t> bytes);

// The mean of ByteEntropy over all samples of `size` uniformly random bytes: about 7.955 bits for
// 4096 bytes, 7.2 for 256, log2(size) and less below that. Exact to 1e-9; costs about one
// microsecond per 20 bytes of size below 4 KiB.
double ExpectedRandomEntropy(size_t size);

// Whether the bytes' entropy lies within `deficit` bits of what as many random bytes give.
bool NearlyRandom(std::span<const uint8_t> bytes, double deficit);

// Whether every byte is the same (true for no bytes).
bool Constant(std::span<const uint8_t> bytes);

// The value that occurs most often, the smallest of those that tie; 0 for no bytes.
uint8_t CommonestByte(std::span<const uint8_t> bytes);

}  // namespace torvek
