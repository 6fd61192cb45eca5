// SPDX-License-Identifier: GPL-3.0-or-later
// The parallel walks against the byte-by-byte pass, on keys chosen to defeat their shortcuts.
#include "cipher/pass_engine.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "cipher/repeats.h"
#include "cipher/vector_decrypt.h"
#include "cipher_fixtures.h"
#include "plain_cipher.h"
#include "unmerging_keys.h"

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

// What a walk leaves for comparison: the bytes, and every percentage it handed to the hook, in
// order. Comparing the whole list holds the engine, which may walk in lanes, to the same reports
// in the same sequence as the serial pass.
struct Outcome {
  Bytes bytes;
  std::vector<int32_t> reports;
};

// Runs the reference pass out of place, on a copy of the source, since the source is const and is
// used again. The start goes in unreduced, so it may be far beyond the number of tables.
Outcome Plain(ByteBuffer& key, const ByteBuffer& source, int32_t start, bool encrypt,
              bool forward) {
  ByteBuffer in = FromBytes(ToBytes(source));
  ByteBuffer out;
  out.SetSize(in.Size());
  Outcome outcome;
  // The last flag, false, says that this is not the first pass. Fast must name the same pass with
  // PassNumber::kSecond, or the two lists of reports could not be compared.
  plain::ProcessStream(in, out, key, start, encrypt, forward, false,
                       [&](int32_t percent) { outcome.reports.push_back(percent); });
  outcome.bytes = ToBytes(out);
  return outcome;
}

// Runs the engine on the input that Plain takes. The engine overwrites what it is given, so it
// works on a copy of its own, and its tables are derived anew for the direction on each call.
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

// A key of the given tables, the given number of times over.
ByteBuffer Repeated(const ByteBuffer& tables, int times) {
  // Each Write goes on where the one before ended. The position therefore stays at the end of the
  // returned key, and callers append part of a repetition with one more Write.
  ByteBuffer key;
  for (int i = 0; i < times; ++i) key.Write(tables.Data(), tables.Size());
  return key;
}

// The default thread count is found once per process, from the CPUs it may use: each case is a
// process of its own that restricts itself first, as taskset would.
TEST(EngineOptionsDeathTest, TheDefaultThreadsAreTheCpusTheProcessMayUseAndACountGivenWins) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  for (size_t allowed = 1; allowed <= cpus.size(); ++allowed) {
    SCOPED_TRACE(::testing::Message() << allowed << " CPUs");
    const auto threads_on = [&](const EngineOptions& options) {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (size_t k = 0; k < allowed; ++k) CPU_SET(cpus[k], &mask);
      if (::sched_setaffinity(0, sizeof mask, &mask) != 0) std::_Exit(100);
      std::_Exit(options.ThreadCount());
    };
    EXPECT_EXIT(threads_on({}), ::testing::ExitedWithCode(static_cast<int>(allowed)), "");
    EXPECT_EXIT(threads_on({.threads = 5}), ::testing::ExitedWithCode(5), "");
  }
}

// A period p may stand for the whole key only if it divides the number of tables. The next table
// is a running sum modulo the count, and only then does reducing that sum modulo p still pick a
// table with the same bytes.
TEST(PassTables, KeysWhoseTablesRepeatAreKeptAsOnePeriod) {
  const ByteBuffer twelve = fixtures::PermutationKey(12, 30);
  struct Case {
    const char* name;
    ByteBuffer key;
    // How many tables should be kept: the shortest repetition that fills the key exactly, or the
    // full count when there is none.
    uint32_t period;
  };
  Case cases[] = {
      {"one table", fixtures::PermutationKey(1, 31), 1},
      {"random tables", fixtures::PermutationKey(200, 32), 200},
      {"one table seven times", Repeated(fixtures::PermutationKey(1, 33), 7), 1},
      {"twelve tables three times", Repeated(twelve, 3), 12},
      {"twelve tables six times", Repeated(twelve, 6), 12},
      {"twelve tables twice and a half",
       [&] {
         ByteBuffer key = Repeated(twelve, 2);
         // Half a repetition makes 24 + 6 = 30 tables, and 12 does not divide 30. A sum of 30
         // wraps to table 0, while 30 % 12 would give table 6, so all 30 have to stay.
         key.Write(twelve.Data(), 6 * 256);
         return key;
       }(),
       30},
      {"twelve tables three times but for a byte of the last",
       [&] {
         ByteBuffer key = Repeated(twelve, 3);
         // The difference sits in the very last byte, so a comparison that stops early would
         // wrongly find a period of 12. With it, nothing shorter than the 36 tables repeats.
         key.Data()[key.Size() - 1] ^= 1;
         return key;
       }(),
       36},
      {"twelve tables three times but for a byte of the first",
       [&] {
         ByteBuffer key = Repeated(twelve, 3);
         // Here the first repetition is the odd one out. The second and third still equal each
         // other, so comparing only those would miss it.
         key.Data()[0] ^= 1;
         return key;
       }(),
       36},
      {"a period that does not divide the count",
       [&] {
         // With five tables a sum of 5 wraps to table 0, an A, while 5 % 2 would give table 1, a
         // B. Keeping two tables would change the walk from its first wrap on.
         ByteBuffer key = Repeated(fixtures::PermutationKey(2, 34), 2);
         key.Write(key.Data(), 256);  // A B A B A
         return key;
       }(),
       5},
  };
  for (Case& c : cases) {
    const auto count = static_cast<uint32_t>(c.key.Size() / 256);
    // The period is checked on the key's bytes first and then through PassTables, whose decrypting
    // tables are derived from the key and must come down to the same number.
    EXPECT_EQ(RepeatPeriod(c.key.Data(), count), c.period) << c.name;
    for (const CipherDirection direction : {CipherDirection::kEncrypt, CipherDirection::kDecrypt}) {
      EXPECT_EQ(PassTables(c.key, direction).TableCount(), c.period) << c.name;
    }
  }
}

// A caller whose key outlives the tables lets the encrypting tables of a large key be the key's
// own bytes; they walk the same bytes as a copy would.
TEST(PassTables, ALargeKeyThatOutlivesItsTablesIsNotCopied) {
  // At 256 bytes a table this key reaches just the bound itself, so the test also pins that
  // borrowing begins at kBorrowKeyFrom and not above it.
  const ByteBuffer large = fixtures::PermutationKey(int{kBorrowKeyFrom / 256}, 40);
  const ByteBuffer small = fixtures::PermutationKey(1000, 41);
  Bytes source = ToBytes(fixtures::RandomBytes(100'000, 42));
  for (const ByteBuffer* key : {&large, &small}) {
    const PassTables copied(*key, CipherDirection::kEncrypt);
    const PassTables borrowed(*key, CipherDirection::kEncrypt, KeyLife::kOutlivesTables);
    const PassTables decrypting(*key, CipherDirection::kDecrypt, KeyLife::kOutlivesTables);
    EXPECT_NE(copied.Output(), key->Data());
    // Borrowing shows in the address: the output tables are the key's own memory for the large key
    // and separate memory for the small one, although both were declared to outlive their tables.
    EXPECT_EQ(borrowed.Output() == key->Data(), key == &large);
    // Decrypting needs the inverse of each table, which is nowhere in the key, so these tables
    // have their own memory whatever the key's size or lifetime.
    EXPECT_NE(decrypting.Output(), key->Data());
    Bytes by_copy = source;
    Bytes by_key = source;
    TransformInPlace(by_copy.data(), 100'000, copied, 7, Walk::kUpward, PassNumber::kFirst, {});
    TransformInPlace(by_key.data(), 100'000, borrowed, 7, Walk::kUpward, PassNumber::kFirst, {});
    EXPECT_EQ(by_key, by_copy);
  }
}

// Holds bytes and reports to the serial pass for every mix of key, thread count, vectors,
// direction and walk. The table counts sit on and just past the bounds where the engine changes
// its way of walking, so a bound that moves needs its neighbours here moved too.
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
      {"identical tables", KeyOf(7, [&](int, int i) { return one.Data()[i]; })},
      {"tables that keep their candidates apart", fixtures::ParityBoundKey(51)},
      {"non-permutation tables", KeyOf(5, [](int t, int i) { return (i * i + t) % 256; })},
      {"more tables than the next-table limit", fixtures::PermutationKey(1500, 44)},
      {"256 to 1024 tables", fixtures::PermutationKey(300, 45)},
      {"power of two", fixtures::PermutationKey(16, 46)},
      {"as many tables as vectors take", fixtures::PermutationKey(kMaxVectorTables, 48)},
      {"one more than vectors take", fixtures::PermutationKey(kMaxVectorTables + 1, 49)},
      {"as many tables as stay near", fixtures::PermutationKey(64, 52)},
      {"two tables", fixtures::PermutationKey(2, 53)},
      {"one more than stay near", fixtures::PermutationKey(65, 54)},
      {"as many tables as a byte indexes", fixtures::PermutationKey(256, 55)},
      {"one more than a byte indexes", fixtures::PermutationKey(257, 56)},
      {"a thousand tables", fixtures::PermutationKey(1000, 57)},
      {"twelve tables three times", Repeated(fixtures::PermutationKey(12, 58), 3)},
      {"a thousand tables twice", Repeated(fixtures::PermutationKey(1000, 59), 2)},
      {"twelve tables three times but for the last",
       [] {
         ByteBuffer key = Repeated(fixtures::PermutationKey(12, 58), 3);
         // Swapping two entries keeps the last table a permutation but makes it differ from table
         // 11, which it would otherwise repeat. The key then has 36 distinct positions instead of
         // a period of 12.
         std::swap(key.Data()[key.Size() - 1], key.Data()[key.Size() - 2]);
         return key;
       }()},
  };
  const ByteBuffer source = fixtures::RandomBytes(200'003, 47);
  for (Case& c : cases) {
    for (const int threads : {1, 2, 3, 5}) {
      for (const bool vectors : {true, false}) {
        EngineOptions options;
        options.threads = threads;
        // Lifts the size below which a pass is not split, so that a source this small is walked in
        // lanes at all.
        options.parallel_min_bytes = 0;
        // Four groups a thread make lanes too many for this source beyond two threads (it would
        // be walked as one chain): one group gives every step its lanes.
        options.groups_per_thread = threads > 2 ? 1 : 4;
        options.vectors = vectors;
        for (const bool encrypt : {true, false}) {
          for (const bool forward : {true, false}) {
            // The start 99999 exceeds every table count and has to be reduced: with 12 tables it
            // means table 3, with 200 table 199. For twelve tables three times over, 99999 % 36 =
            // 27 and 27 % 12 = 3, so walking the kept period begins at the same table.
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

// Bytes that repeat (runs of one value, zero-filled stretches, what a pass makes of them) are
// walked by the cycles of the tables, and lanes that meet them start their candidates afresh
// after them or are walked after their predecessor: every kind of such source against the
// byte-by-byte pass, on every step, on one thread and on several, with and without vectors.
TEST(TransformInPlace, RepeatingBytesMatchTheSerialPass) {
  constexpr int64_t kSize = 150'001;
  const Bytes random = ToBytes(fixtures::RandomBytes(kSize, 90));
  // Copies the random bytes and makes those in [from, to) repeat. The index is taken modulo the
  // period from the start of the file, not from `from`: with period 3, offsets 0 to 5 hold random
  // bytes 0, 1, 2, 0, 1, 2, and period 1 fills the range with random byte 0.
  const auto repeating = [&](int64_t period, int64_t from, int64_t to) {
    Bytes bytes = random;
    for (int64_t i = from; i < to; ++i)
      bytes[static_cast<size_t>(i)] = random[static_cast<size_t>(i % period)];
    return bytes;
  };
  struct Source {
    const char* name;
    Bytes bytes;
  };
  const Source sources[] = {
      {"all zero", Bytes(kSize, 0)},
      {"one byte value", Bytes(kSize, 0xA5)},
      {"period 3", repeating(3, 0, kSize)},
      {"period 100", repeating(100, 0, kSize)},
      {"the longest period looked for", repeating(kMaxRepeatPeriod, 0, kSize)},
      {"a period too long to look for", repeating(kMaxRepeatPeriod + 1, 0, kSize)},
      {"a run in the middle", repeating(1, 40'000, 110'000)},
      {"runs at both ends",
       [&] {
         Bytes bytes = repeating(1, 0, 30'000);
         std::fill(bytes.end() - 50'000, bytes.end(), 7);
         return bytes;
       }()},
      {"runs just long enough, between random bytes",
       [&] {
         Bytes bytes = random;
         // Runs of exactly kMinRepeatLength, the least that counts as repeating, with twice that
         // length of random bytes between them. The value is the low byte of the offset, so it can
         // vary from run to run.
         for (int64_t at = 1000; at + kMinRepeatLength < kSize; at += 3 * kMinRepeatLength) {
           std::fill_n(bytes.begin() + at, kMinRepeatLength, static_cast<uint8_t>(at));
         }
         return bytes;
       }()},
      {"runs just too short",
       [&] {
         Bytes bytes = random;
         for (int64_t at = 0; at + kMinRepeatLength < kSize; at += kMinRepeatLength) {
           // One random byte is left between runs, so a run normally ends one byte short of the
           // length that counts as repeating.
           std::fill_n(bytes.begin() + at, kMinRepeatLength - 1, 0);
         }
         return bytes;
       }()},
  };
  const ByteBuffer one = fixtures::PermutationKey(1, 91);
  // Every table steps byte 0 to the next table: over zeros the tables cycle through all of them.
  ByteBuffer long_cycle = fixtures::PermutationKey(300, 92);
  for (int t = 0; t < 300; ++t) {
    uint8_t* table = long_cycle.Data() + int64_t{t} * 256;
    // The table is a permutation, so a 1 is always found, and the swap keeps it one. Encrypting a
    // zero then writes 1 and moves on by 1: tables 0, 1, 2 up to 299 and back to 0, a cycle of
    // 300. Decrypting moves on by the byte read, so there a zero stays at its table.
    std::swap(table[0], *std::find(table, table + 256, 1));
  }
  struct Key {
    const char* name;
    ByteBuffer key;
  };
  Key keys[] = {
      {"one table", fixtures::PermutationKey(1, 93)},
      {"two tables", fixtures::PermutationKey(2, 94)},
      {"twelve tables", fixtures::PermutationKey(12, 95)},
      {"one more than stay near", fixtures::PermutationKey(65, 96)},
      {"two hundred tables", fixtures::PermutationKey(200, 97)},
      {"a cycle through every table", std::move(long_cycle)},
      {"more tables than the next-table limit", fixtures::PermutationKey(1500, 98)},
      {"identical tables", KeyOf(7, [&](int, int i) { return one.Data()[i]; })},
      {"tables that keep their candidates apart", fixtures::ParityBoundKey(99)},
      {"non-permutation tables", KeyOf(5, [](int t, int i) { return (i * i + t) % 256; })},
  };
  for (Key& key : keys) {
    for (const Source& source : sources) {
      for (const bool encrypt : {true, false}) {
        for (const bool forward : {true, false}) {
          const ByteBuffer in = FromBytes(source.bytes);
          // Computed once for each key, source, direction and walk, outside the loops over threads
          // and vectors: neither may change the result, so all six engine runs are held to the
          // same bytes and reports.
          const Outcome expected = Plain(key.key, in, 77, encrypt, forward);
          for (const int threads : {1, 2, 3}) {
            for (const bool vectors : {true, false}) {
              EngineOptions options;
              options.threads = threads;
              options.parallel_min_bytes = 0;
              options.groups_per_thread = 1;  // lanes of about 10 KB: runs span several
              options.vectors = vectors;
              const Outcome actual = Fast(key.key, in, 77, encrypt, forward, options);
              ASSERT_EQ(actual.bytes, expected.bytes)
                  << key.name << ", " << source.name << ", " << threads << " threads, encrypt "
                  << encrypt << ", forward " << forward << ", vectors " << vectors;
              ASSERT_EQ(actual.reports, expected.reports) << key.name << ", " << source.name;
            }
          }
        }
      }
    }
  }
}

// Lanes walked as slices of their own, as the file cipher walks lanes that span a file: a slice
// from a known table gives the transcription's bytes and the table after it; one from an unknown
// table gives them from where its candidates became one, leaves the bytes before as they were, or
// leaves all of them when they never did.
TEST(TransformLaneSlices, SlicesMatchTheSerialPass) {
  constexpr int64_t kSize = 120'007;
  Bytes source = ToBytes(fixtures::RandomBytes(kSize, 110));
  std::fill(source.begin() + 70'000, source.begin() + 100'000, 0);  // a lane that repeats
  const ByteBuffer one = fixtures::PermutationKey(1, 111);
  std::vector<ByteBuffer> keys;
  for (const int tables : {12, 65, 200, 300, 1500}) {
    keys.push_back(fixtures::PermutationKey(tables, static_cast<uint64_t>(tables) + 112));
  }
  keys.push_back(fixtures::ParityBoundKey(113));
  keys.push_back(KeyOf(3, [&](int, int i) { return one.Data()[i]; }));
  for (ByteBuffer& key : keys) {
    const PassTables tables(key, CipherDirection::kEncrypt);
    const auto count = static_cast<uint32_t>(key.Size() / 256);
    for (const bool forward : {true, false}) {
      const Bytes expected = Plain(key, FromBytes(source), 5, true, forward).bytes;
      // The table that each byte in walk order meets, and the one after the last.
      std::vector<uint32_t> met{5 % count};
      // Encrypting moves on by the byte written, so the tables can be read off the expected
      // output. From table 5 of 12, writing 200 leads to (5 + 200) % 12 = 1. The list has kSize +
      // 1 entries, which lets the end of the last lane be looked up like any other.
      for (int64_t w = 0; w < kSize; ++w) {
        const uint8_t out = expected[static_cast<size_t>(forward ? w : kSize - 1 - w)];
        met.push_back((met.back() + out) % count);
      }
      for (const bool all_known : {false, true}) {
        SCOPED_TRACE(::testing::Message() << count << " tables, forward " << forward
                                          << (all_known ? ", every table known" : ""));
        constexpr int64_t kLanes = 7;
        Bytes bytes = source;
        std::vector<LaneSlice> slices;
        for (int64_t j = 0; j < kLanes; ++j) {
          // Lanes are cut in walk order: six of 17143 bytes, and the last takes the remainder,
          // 17149.
          const int64_t begin = kSize / kLanes * j;
          const int64_t end = j + 1 == kLanes ? kSize : kSize / kLanes * (j + 1);
          // A slice points to its lowest address in both walks, so downward the range is mirrored:
          // lane 0, offsets 0 to 17143 of the walk, lies at bytes 102864 to 120007 of the buffer,
          // end excluded.
          uint8_t* data = bytes.data() + (forward ? begin : kSize - end);
          // The first lane begins where the walk begins, so its table is known in either round.
          // The others have to find theirs by following candidates until one is left, unless the
          // round gives them all.
          const bool known = all_known || j == 0;
          slices.push_back({data, end - begin, met[static_cast<size_t>(begin)], known});
        }
        EngineOptions options;
        options.threads = 2;
        TransformLaneSlices(slices, tables, forward ? Walk::kUpward : Walk::kDownward, options);
        int merged = 0;
        for (int64_t j = 0; j < kLanes; ++j) {
          const LaneSlice& slice = slices[static_cast<size_t>(j)];
          const int64_t begin = kSize / kLanes * j;
          const int64_t end = begin + slice.size;
          const bool known = all_known || j == 0;
          if (known) {
            ASSERT_TRUE(slice.known) << "lane " << j;
            ASSERT_EQ(slice.pending, 0) << "lane " << j;
          }
          // Counts only lanes that began unknown and found their table, not those that were told
          // it.
          merged += !known && slice.known;
          if (slice.known) {
            // The list counts in tables of the whole key, the engine in those it keeps. For three
            // tables alike the list may say 2 where the engine has only table 0; the period
            // divides the count, so the remainder makes them agree.
            EXPECT_EQ(slice.table, met[static_cast<size_t>(end)] % tables.TableCount())
                << "lane " << j;
          } else {
            EXPECT_EQ(slice.pending, slice.size) << "lane " << j;
          }
          for (int64_t w = begin; w < end; ++w) {
            const auto at = static_cast<size_t>(forward ? w : kSize - 1 - w);
            // `pending` counts from the start of the slice in walk order: offsets below it must
            // still hold source bytes, those from it on the encrypted ones. For a lane that never
            // merged it covers the whole slice.
            const Bytes& wanted = w - begin < slice.pending ? source : expected;
            ASSERT_EQ(bytes[at], wanted[at]) << "lane " << j << ", offset " << w - begin;
          }
        }
        // Random tables merge within every lane but the one that repeats.
        if (!all_known && count >= 12 && count <= 1500) {
          // Six lanes start unknown, and the zeros reach into two of them: in the upward walk
          // lanes 4 and 5, in the downward one lanes 1 and 2. The other four see only random bytes
          // and must merge.
          EXPECT_GE(merged, 4);
        }
      }
    }
  }
}

// The limit may cost time but never change a byte: lanes still undecided when it is reached have
// to be walked from the table where their predecessor ends.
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
                       // The exception has to come out of TransformInPlace as it was thrown, and
                       // no report may follow it, hence exactly 10 calls. The buffer is left
                       // partly transformed; the next direction reuses it as it is, since its
                       // contents do not matter here.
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
      // Decrypting has to undo the last encrypting pass first. The test relies on PlanPasses for
      // that order and for each pass's start and walk, given the same two start values in both
      // directions.
      for (const PassPlan& pass : PlanPasses(direction, 8, 9)) {
        TransformInPlace(bytes.data(), size, derived, pass.start, pass.walk, pass.number, nullptr,
                         options);
      }
      if (direction == CipherDirection::kEncrypt) {
        // Passes that did nothing would also come back to the source, so the encrypted bytes are
        // checked to differ first.
        ASSERT_NE(bytes, ToBytes(source));
      }
    }
    ASSERT_EQ(bytes, ToBytes(source)) << tables << " tables";
  }
}

// Lanes past 2^31 bytes: their 64-bit offsets are otherwise never run there. The lanes' result is
// undone by the serial walk (itself checked against the transcription above) and the reverse,
// both with many tables, in one buffer, which is compared with its regenerated source.
TEST(TransformInPlace, LanesPastTwoGibibytesAgreeWithTheSerialWalk) {
  // The 1 is widened before the shift, because 1 << 31 does not fit a 32-bit int. The offsets
  // above 2^31 are the last 12345 bytes, or the first ones met in a downward walk.
  const int64_t size = (int64_t{1} << 31) + 12'345;
  // A generator far faster than the fixtures' for 2 GiB, regenerated to check in 1 MiB chunks.
  struct Source {
    // The state must never be 0, since shifts and exclusive ors would keep it there. The fixed
    // start makes every new Source give the same bytes again.
    uint64_t state = 88172645463325252ULL;
    uint8_t Next() {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return static_cast<uint8_t>(state >> 24);
    }
  };
  Bytes bytes(static_cast<size_t>(size));
  Source source;
  for (uint8_t& byte : bytes) byte = source.Next();
  // The offset of the first 1 MiB chunk that is not the source, -1 when none.
  const auto first_changed = [&] {
    Source again;
    Bytes expected(1 << 20);
    for (int64_t at = 0; at < size; at += static_cast<int64_t>(expected.size())) {
      const int64_t count = std::min<int64_t>(static_cast<int64_t>(expected.size()), size - at);
      for (int64_t i = 0; i < count; ++i) expected[static_cast<size_t>(i)] = again.Next();
      if (!std::equal(expected.begin(), expected.begin() + count, bytes.begin() + at)) return at;
    }
    return int64_t{-1};
  };
  const ByteBuffer key = fixtures::PermutationKey(200, 80);
  EngineOptions lanes;
  EngineOptions serial;
  // No buffer reaches this size, so each pass is walked as one chain.
  serial.parallel_min_bytes = std::numeric_limits<int64_t>::max();
  serial.vectors = false;
  const auto run = [&](CipherDirection direction, const EngineOptions& options) {
    const PassTables tables(key, direction);
    for (const PassPlan& pass : PlanPasses(direction, 7, 300)) {
      TransformInPlace(bytes.data(), size, tables, pass.start, pass.walk, pass.number, nullptr,
                       options);
    }
  };
  run(CipherDirection::kEncrypt, lanes);
  run(CipherDirection::kDecrypt, serial);
  EXPECT_EQ(first_changed(), -1) << "lanes encrypting";
  // The second round starts from what the first left, which is the source only if the first check
  // passed. A failure there can therefore show up in the second message too.
  run(CipherDirection::kEncrypt, serial);
  run(CipherDirection::kDecrypt, lanes);
  EXPECT_EQ(first_changed(), -1) << "lanes decrypting";
}

}  // namespace
}  // namespace torvek
