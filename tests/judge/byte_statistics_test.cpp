// SPDX-License-Identifier: GPL-3.0-or-later
// The byte entropy of samples and its expectation for random bytes.
#include "judge/rules/byte_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace torvek {
namespace {

std::vector<uint8_t> Repeated(std::vector<uint8_t> values, size_t times) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), values.begin(), values.end());
  return bytes;
}

std::vector<uint8_t> EveryValue() {
  std::vector<uint8_t> values;
  for (int v = 0; v < 256; ++v) values.push_back(static_cast<uint8_t>(v));
  return values;
}

TEST(ByteEntropy, KnownDistributions) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    double bits;
  };
  const Case cases[] = {
      {"nothing", {}, 0.0},
      {"one value", Repeated({7}, 100), 0.0},
      {"two values equally often", Repeated({0, 255}, 50), 1.0},
      {"four values equally often", Repeated({1, 2, 3, 4}, 10), 2.0},
      {"every value once", EveryValue(), 8.0},
      {"every value 16 times", Repeated(EveryValue(), 16), 8.0},
      // One value in four, another in three of four: 0.25 * 2 + 0.75 * log2(4/3).
      {"three to one", Repeated({9, 9, 9, 5}, 25), 0.5 + 0.75 * std::log2(4.0 / 3.0)},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ByteEntropy(c.bytes), c.bits, 1e-12) << c.what;
  }
}

TEST(ExpectedRandomEntropy, ExactForTinySamples) {
  EXPECT_EQ(ExpectedRandomEntropy(0), 0.0);
  EXPECT_NEAR(ExpectedRandomEntropy(1), 0.0, 1e-12);
  // Two bytes differ (1 bit) with probability 255/256, else are equal (0 bits).
  EXPECT_NEAR(ExpectedRandomEntropy(2), 255.0 / 256.0, 1e-12);
}

// The mean over many random samples agrees with the formula, at the sizes a judgement meets.
TEST(ExpectedRandomEntropy, AgreesWithTheMeanOfRandomSamples) {
  std::mt19937_64 random(20261215);
  for (const size_t size : {16, 100, 256, 1000, 4096}) {
    constexpr int kSamples = 400;
    double sum = 0.0;
    std::vector<uint8_t> bytes(size);
    for (int s = 0; s < kSamples; ++s) {
      for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random() >> 56);
      sum += ByteEntropy(bytes);
    }
    // The spread of one sample's entropy is below 0.1 bit at these sizes, so the mean of 400 lies
    // within 0.01 of the expectation.
    EXPECT_NEAR(sum / kSamples, ExpectedRandomEntropy(size), 0.01) << size << " bytes";
  }
}

TEST(ExpectedRandomEntropy, ApproachesEightBitsFromBelow) {
  double previous = 0.0;
  for (const size_t size : {64, 256, 1024, 4096, 65536, 1 << 20}) {
    const double expected = ExpectedRandomEntropy(size);
    EXPECT_GT(expected, previous) << size;
    EXPECT_LT(expected, 8.0) << size;
    previous = expected;
  }
  // The bias of a counted entropy is about (256 - 1) / (2 n ln 2) bits for large n.
  EXPECT_NEAR(ExpectedRandomEntropy(1 << 20), 8.0 - 255.0 / (2.0 * (1 << 20) * std::log(2.0)),
              1e-6);
}

}  // namespace
}  // namespace torvek
