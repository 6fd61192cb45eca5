// SPDX-License-Identifier: GPL-3.0-or-later
// Key streams and buffers for cipher tests and benchmarks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "base/byte_buffer.h"

namespace torvek::fixtures {

inline ByteBuffer FromBytes(const std::vector<uint8_t>& bytes) {
  ByteBuffer buffer;
  buffer.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  buffer.SetPosition(0);
  return buffer;
}

inline std::vector<uint8_t> ToBytes(const ByteBuffer& buffer) {
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size());
}

// count random permutations of 0..255 from a seeded generator.
inline ByteBuffer PermutationKey(int count, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<uint8_t> bytes;
  for (int t = 0; t < count; ++t) {
    std::vector<uint8_t> table(256);
    std::iota(table.begin(), table.end(), 0);
    std::shuffle(table.begin(), table.end(), random);
    bytes.insert(bytes.end(), table.begin(), table.end());
  }
  return FromBytes(bytes);
}

// A key made of tables given by a function of (table, entry).
template <class Entry>
ByteBuffer KeyOf(int count, Entry entry) {
  std::vector<uint8_t> bytes;
  for (int t = 0; t < count; ++t) {
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(entry(t, i)));
  }
  return FromBytes(bytes);
}

inline ByteBuffer RandomBytes(int64_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  ByteBuffer buffer;
  buffer.SetSize(size);
  for (int64_t i = 0; i < size; ++i) buffer.Data()[i] = static_cast<uint8_t>(random() >> 56);
  return buffer;
}

}  // namespace torvek::fixtures
