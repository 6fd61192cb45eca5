// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel walks against the byte-by-byte pass, on keys chosen to defeat their shortcuts.
#include "cipher/pass_engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "cipher/vector_decrypt.h"
#include "cipher_fixtures.h"
#include "plain_cipher.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::KeyOf;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;

CipherDirection Direction(bool encrypt) {
  return encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt;
}
Walk WalkOf(bool forward) { return forward ? Walk::kUpward : Walk::kDownward; }

struct Outcome {
  Bytes bytes;
  std::vector<int32_t> reports;
};

Outcome Plain(ByteBuffer& key, const ByteBuffer& source, int32_t start, bool encrypt,
              bool forward) {
  ByteBuffer in = FromBytes(ToBytes(source));
  ByteBuffer out;
  out.SetSize(in.Size());
  Outcome outcome;
  plain::ProcessStream(in, out, key, start, encrypt, forward, false,
                       [&](int32_t percent) { outcome.reports.push_back(percent); });
  outcome.bytes = ToBytes(out);
  return outcome;
}

Outcome Fast(const ByteBuffer& key, const ByteBuffer& source, int32_t start, bool encrypt,
             bool forward, const EngineOptions& options) {
  Bytes bytes = ToBytes(source);
  Outcome outcome;
  const PassTables tables(key, Direction(encrypt));
  TransformInPlace(
      bytes.data(), static_cast<int64_t>(bytes.size()), tables, start, WalkOf(forward),
      PassNumber::kSecond, [&](int32_t percent) { outcome.reports.push_back(percent); }, options);
  outcome.bytes = bytes;
  return outcome;
}

TEST(TransformInPlace, ParallelWalksMatchTheSerialPass) {
  struct Case {
    const char* name;
    ByteBuffer key;
  };
  const ByteBuffer one = fixtures::PermutationKey(1, 40);
  Case cases[] = {
      {"one table", fixtures::PermutationKey(1, 41)},
      {"twelve tables", fixtures::PermutationKey(12, 42)},
      {"two hundred tables", fixtures::PermutationKey(200, 43)},
      {"identical tables never merge", KeyOf(7, [&](int, int i) { return one.Data()[i]; })},
      {"non-permutation tables", KeyOf(5, [](int t, int i) { return (i * i + t) % 256; })},
      {"more tables than the next-table limit", fixtures::PermutationKey(1500, 44)},
      {"256 to 1024 tables", fixtures::PermutationKey(300, 45)},
      {"power of two", fixtures::PermutationKey(16, 46)},
      {"as many tables as vectors take", fixtures::PermutationKey(kMaxVectorTables, 48)},
      {"one more than vectors take", fixtures::PermutationKey(kMaxVectorTables + 1, 49)},
      {"as many tables as stay near", fixtures::PermutationKey(64, 52)},
      {"two tables", fixtures::PermutationKey(2, 53)},
  };
  const ByteBuffer source = fixtures::RandomBytes(200'003, 47);
  for (Case& c : cases) {
    for (const int threads : {1, 2, 3, 5}) {
      for (const bool vectors : {true, false}) {
        EngineOptions options;
        options.threads = threads;
        options.parallel_min_bytes = 0;
        options.vectors = vectors;
        for (const bool encrypt : {true, false}) {
          for (const bool forward : {true, false}) {
            const Outcome expected = Plain(c.key, source, 99999, encrypt, forward);
            const Outcome actual = Fast(c.key, source, 99999, encrypt, forward, options);
            ASSERT_EQ(actual.bytes, expected.bytes)
                << c.name << ", " << threads << " threads, encrypt " << encrypt << ", forward "
                << forward << ", vectors " << vectors;
            ASSERT_EQ(actual.reports, expected.reports) << c.name;
          }
        }
      }
    }
  }
}

TEST(TransformInPlace, SegmentsThatDoNotMergeInTimeFallBackToTheSerialWalk) {
  ByteBuffer key = fixtures::PermutationKey(200, 50);
  const ByteBuffer source = fixtures::RandomBytes(100'000, 51);
  EngineOptions options;
  options.threads = 4;
  options.parallel_min_bytes = 0;
  options.convergence_limit = 3;  // far too few bytes for 200 candidates to merge
  EXPECT_EQ(Fast(key, source, 5, true, true, options).bytes,
            Plain(key, source, 5, true, true).bytes);
}

TEST(TransformInPlace, ParallelRunsAreCancelledByTheHook) {
  const ByteBuffer key = fixtures::PermutationKey(12, 60);
  Bytes bytes = ToBytes(fixtures::RandomBytes(1 << 22, 61));
  EngineOptions options;
  options.threads = 3;
  options.parallel_min_bytes = 0;
  for (const bool encrypt : {true, false}) {
    const PassTables tables(key, Direction(encrypt));
    int calls = 0;
    EXPECT_THROW(TransformInPlace(
                     bytes.data(), static_cast<int64_t>(bytes.size()), tables, 0, Walk::kUpward,
                     PassNumber::kFirst,
                     [&](int32_t) {
                       if (++calls == 10) throw std::runtime_error("cancel");
                     },
                     options),
                 std::runtime_error);
    EXPECT_EQ(calls, 10);
  }
}

TEST(TransformInPlace, RoundTripsLargeBuffersOnEveryPath) {
  const ByteBuffer source = fixtures::RandomBytes((3 << 20) + 17, 70);
  for (const int tables : {1, 12, 200, 1100}) {
    const ByteBuffer key = fixtures::PermutationKey(tables, 71 + tables);
    EngineOptions options;
    options.parallel_min_bytes = 0;
    options.threads = 2;
    Bytes bytes = ToBytes(source);
    const auto size = static_cast<int64_t>(bytes.size());
    for (const CipherDirection direction : {CipherDirection::kEncrypt, CipherDirection::kDecrypt}) {
      const PassTables derived(key, direction);
      for (const PassPlan& pass : PlanPasses(direction, 8, 9)) {
        TransformInPlace(bytes.data(), size, derived, pass.start, pass.walk, pass.number, nullptr,
                         options);
      }
      if (direction == CipherDirection::kEncrypt) {
        ASSERT_NE(bytes, ToBytes(source));
      }
    }
    ASSERT_EQ(bytes, ToBytes(source)) << tables << " tables";
  }
}

}  // namespace
}  // namespace torvek
