// SPDX-License-Identifier: GPL-3.0-or-later
// Decrypting by gathers against the byte-by-byte pass: spans of every length around the 16-byte
// blocks, table counts around the edges of the sums' reduction, both walks; the pass engine that
// takes them, with the vector paths and without; and which keys take them.
#include "cipher/gather_decrypt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher/byte_lookup.h"
#include "cipher_fixtures.h"
#include "plain_cipher.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;

// Random bytes around runs of 255 (the largest sums a block makes) and of 0.
Bytes Source(size_t size) {
  Bytes bytes = ToBytes(fixtures::RandomBytes(static_cast<int64_t>(size), 71));
  for (size_t i = size / 4; i < size / 2; ++i) bytes[i] = 255;
  for (size_t i = size / 2; i < size / 2 + size / 8; ++i) bytes[i] = 0;
  return bytes;
}

struct Outcome {
  Bytes bytes;
  std::vector<int32_t> reports;
  uint32_t table;  // the table for the byte after the last
};

// The transcription's decryption of `source`, walking from table `start`.
Outcome Plain(ByteBuffer& key, const Bytes& source, uint32_t start, Walk walk, PassNumber number) {
  ByteBuffer in = FromBytes(source);
  ByteBuffer out;
  out.SetSize(in.Size());
  Outcome outcome;
  const bool forward = walk == Walk::kUpward;
  plain::ProcessStream(in, out, key, static_cast<int32_t>(start), false, forward,
                       number == PassNumber::kFirst,
                       [&](int32_t percent) { outcome.reports.push_back(percent); });
  outcome.bytes = ToBytes(out);
  const auto count = static_cast<uint32_t>(key.Size() / 256);
  outcome.table = start;
  for (size_t i = 0; i < source.size(); ++i) {
    const uint8_t read = source[forward ? i : source.size() - 1 - i];
    outcome.table = (outcome.table + read) % count;
  }
  return outcome;
}

const char* Name(Walk walk) { return walk == Walk::kUpward ? "upward" : "downward"; }

// Table counts from two, past the five-lane steps' bound, around a byte, around where a block's
// sums need no reduction (4080), and the least that the engine decrypts by gathers.
const uint32_t kCounts[] = {2, 15, 65, 66, 100, 255, 256, 257, 1000, 4080, 4081, kMinGatherTables};

TEST(DecryptByGathers, SpansMatchTheTranscription) {
  if (!VectorsAvailable()) GTEST_SKIP() << "this processor has no AVX-512";
  const Bytes source = Source(4097);
  for (const uint32_t count : kCounts) {
    ByteBuffer key = fixtures::PermutationKey(static_cast<int>(count), count);
    const PassTables tables(key, CipherDirection::kDecrypt);
    for (const size_t size : {0, 1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 1000, 4097}) {
      const Bytes data(source.begin(), source.begin() + static_cast<ptrdiff_t>(size));
      for (const uint32_t start : {0u, count - 1, 777 % count}) {
        for (const Walk walk : {Walk::kUpward, Walk::kDownward}) {
          const Outcome expected = Plain(key, data, start, walk, PassNumber::kFirst);
          Bytes actual = data;
          const uint32_t after = DecryptByGathers(actual.data(), static_cast<int64_t>(size), walk,
                                                  tables.Output(), count, start);
          ASSERT_EQ(actual, expected.bytes)
              << count << " tables, " << size << " bytes from " << start << ", " << Name(walk);
          ASSERT_EQ(after, expected.table)
              << count << " tables, " << size << " bytes from " << start << ", " << Name(walk);
        }
      }
    }
  }
}

// Tables that are no permutations have entries that no byte reaches (their inverse is 0) and
// entries that several reach (the smallest index wins): the gathers read the same inverse.
TEST(DecryptByGathers, TablesThatAreNoPermutationsMatchTheTranscription) {
  if (!VectorsAvailable()) GTEST_SKIP() << "this processor has no AVX-512";
  const Bytes source = Source(3001);
  ByteBuffer key = fixtures::KeyOf(300, [](int t, int i) { return (i * i + 3 * t) % 256; });
  const PassTables tables(key, CipherDirection::kDecrypt);
  for (const Walk walk : {Walk::kUpward, Walk::kDownward}) {
    const Outcome expected = Plain(key, source, 299, walk, PassNumber::kFirst);
    Bytes actual = source;
    const uint32_t after = DecryptByGathers(actual.data(), static_cast<int64_t>(actual.size()),
                                            walk, tables.Output(), 300, 299);
    EXPECT_EQ(actual, expected.bytes) << Name(walk);
    EXPECT_EQ(after, expected.table) << Name(walk);
  }
}

// The whole pass, in lanes on several threads and as one chain, with the vector paths allowed
// (gathers where the processor has them) and not.
TEST(DecryptByGathers, PassesMatchTheTranscription) {
  const Bytes source = Source(100'003);
  for (const uint32_t count :
       {64u, 65u, 257u, 1000u, kMinGatherTables - 1, kMinGatherTables, 5000u}) {
    ByteBuffer key = fixtures::PermutationKey(static_cast<int>(count), count + 7);
    const PassTables tables(key, CipherDirection::kDecrypt);
    for (const Walk walk : {Walk::kUpward, Walk::kDownward}) {
      for (const PassNumber number : {PassNumber::kFirst, PassNumber::kSecond}) {
        const Outcome expected = Plain(key, source, 12345 % count, walk, number);
        for (const int threads : {1, 2}) {
          for (const bool vectors : {true, false}) {
            EngineOptions options;
            options.threads = threads;
            options.parallel_min_bytes = 0;
            options.vectors = vectors;
            Outcome actual{source, {}, 0};
            actual.table = TransformInPlace(
                actual.bytes.data(), static_cast<int64_t>(source.size()), tables, 12345, walk,
                number, [&](int32_t percent) { actual.reports.push_back(percent); }, options);
            const std::string what = std::to_string(count) + " tables, " + Name(walk) + ", " +
                                     std::to_string(threads) + " threads, vectors " +
                                     std::to_string(vectors);
            ASSERT_EQ(actual.bytes, expected.bytes) << what;
            ASSERT_EQ(actual.reports, expected.reports) << what;
            ASSERT_EQ(actual.table, expected.table) << what;
          }
        }
      }
    }
  }
}

TEST(DecryptByGathers, TakesTheKeysOfManyTablesWhereTheProcessorHasThem) {
  for (const uint32_t count :
       {2u, 14u, 64u, 65u, 1000u, kMinGatherTables - 1, kMinGatherTables, 66000u}) {
    const ByteBuffer key = fixtures::PermutationKey(static_cast<int>(count), 3);
    for (const CipherDirection direction : {CipherDirection::kEncrypt, CipherDirection::kDecrypt}) {
      const PassTables tables(key, direction);
      for (const bool vectors : {true, false}) {
        const bool expected = direction == CipherDirection::kDecrypt && vectors &&
                              VectorsAvailable() && count >= kMinGatherTables;
        EXPECT_EQ(DecryptsByGathers(tables, EngineOptions{.vectors = vectors}), expected)
            << count << " tables, decrypt " << (direction == CipherDirection::kDecrypt)
            << ", vectors " << vectors;
      }
    }
  }
}

TEST(DecryptByGathersDeathTest, TakesOnlyTheKeysItIsMadeFor) {
  if (!VectorsAvailable()) GTEST_SKIP() << "this processor has no AVX-512";
  std::vector<uint8_t> data(128, 1);
  const std::vector<uint8_t> inverse(256 * 2, 0);
  EXPECT_DEATH(DecryptByGathers(data.data(), 128, Walk::kUpward, inverse.data(), 1, 0),
               "internal check failed at src/cipher/gather_decrypt.cpp:[0-9]+: count >= 2");
  EXPECT_DEATH(DecryptByGathers(data.data(), 128, Walk::kDownward, inverse.data(), 2, 2),
               "table < count");
}

}  // namespace
}  // namespace torvek
