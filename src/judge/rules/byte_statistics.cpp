// SPDX-License-Identifier: GPL-3.0-or-later
// Byte entropy of a sample and its expectation for random bytes.
#include "judge/rules/byte_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace torvek {

double ByteEntropy(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0.0;
  std::array<size_t, 256> counts{};
  for (const uint8_t byte : bytes) ++counts[byte];
  const double size = static_cast<double>(bytes.size());
  double entropy = 0.0;
  for (const size_t count : counts) {
    if (count == 0) continue;
    const double share = static_cast<double>(count) / size;
    entropy -= share * std::log2(share);
  }
  return entropy;
}

double ExpectedRandomEntropy(size_t size) {
  if (size == 0) return 0.0;
  // Each of the 256 values occurs k times with the binomial probability P(k) of size draws at
  // 1/256, and adds -(k/size) log2(k/size) to the entropy; the mean sums that over k. P(k) is
  // carried from k to k + 1 by its ratio, from P(0) taken in logarithms so that no large size
  // underflows it; past the mean, once the terms no longer matter, the sum stops.
  const double n = static_cast<double>(size);
  const double p = 1.0 / 256.0;
  const double odds = p / (1.0 - p);
  double log_probability = n * std::log1p(-p);
  double sum = 0.0;
  for (size_t k = 1; k <= size; ++k) {
    const double kk = static_cast<double>(k);
    log_probability += std::log((n - kk + 1.0) / kk * odds);
    const double share = kk / n;
    const double term = std::exp(log_probability) * share * std::log2(share);
    sum += term;
    if (kk > n * p && std::fabs(term) < 1e-13) break;
  }
  return -256.0 * sum;
}

bool NearlyRandom(std::span<const uint8_t> bytes, double deficit) {
  return ByteEntropy(bytes) >= ExpectedRandomEntropy(bytes.size()) - deficit;
}

bool Constant(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [&](uint8_t b) { return b == bytes[0]; });
}

uint8_t CommonestByte(std::span<const uint8_t> bytes) {
  std::array<size_t, 256> counts{};
  for (const uint8_t byte : bytes) ++counts[byte];
  return static_cast<uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace torvek
