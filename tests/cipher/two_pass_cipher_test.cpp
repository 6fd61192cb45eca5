// SPDX-License-Identifier: GPL-3.0-or-later
// Known answers and round trips of the two-pass cipher.
#include "cipher/two_pass_cipher.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exception.h"
#include "cipher_fixtures.h"
#include "plain_cipher.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::KeyOf;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;

// RunPasses works in place, so it gets a copy and the caller's source stays available for
// comparison.
Bytes Cipher(const ByteBuffer& key, const Bytes& source, int32_t pass1, int32_t pass2, bool encrypt,
             std::vector<int32_t>* reports = nullptr) {
  ByteBuffer buffer = FromBytes(source);
  RunPasses(buffer, key, pass1, pass2, encrypt, [&](int32_t percent) {
    if (reports != nullptr) reports->push_back(percent);
  });
  return ToBytes(buffer);
}

TEST(RunPasses, WorkedExamples) {
  const ByteBuffer plus_one = KeyOf(1, [](int, int i) { return (i + 1) % 256; });
  // Each pass adds one, so 0x41 becomes 0x43. The starts 17 and 99999 below change nothing, as
  // both are 0 modulo one table.
  EXPECT_EQ(Cipher(plus_one, {0x41, 0x42, 0x43}, 0, 0, true), (Bytes{0x43, 0x44, 0x45}));
  EXPECT_EQ(Cipher(plus_one, {0x41, 0x42, 0x43}, 17, 99999, true), (Bytes{0x43, 0x44, 0x45}));

  const ByteBuffer two = KeyOf(2, [](int t, int i) { return t == 0 ? (i + 1) % 256 : 255 - i; });
  // The first pass gives 01 FE FD. The second runs from the end, starting at table 1: FD mirrors
  // to 02, FE mirrors to 01, and the first byte goes through table 0, from 01 to 02.
  EXPECT_EQ(Cipher(two, {0x00, 0x01, 0x02}, 0, 1, true), (Bytes{0x02, 0x01, 0x02}));
  EXPECT_EQ(Cipher(two, {0x02, 0x01, 0x02}, 0, 1, false), (Bytes{0x00, 0x01, 0x02}));
  // Decryption takes the starts in the same order as encryption. Swapped ones raise no error; they
  // just give other bytes.
  EXPECT_EQ(Cipher(two, {0x02, 0x01, 0x02}, 1, 0, false), (Bytes{0x02, 0xFF, 0x00}));

  const ByteBuffer lossy = KeyOf(1, [](int, int i) { return i & ~1; });
  // Both passes clear the lowest bit, so 0x01 and 0x03 end as 0x00 and 0x02. Decryption cannot
  // bring the lost bits back and returns these two values unchanged.
  EXPECT_EQ(Cipher(lossy, {0x01, 0x03}, 0, 0, true), (Bytes{0x00, 0x02}));
  EXPECT_EQ(Cipher(lossy, {0x00, 0x02}, 0, 0, false), (Bytes{0x00, 0x02}));
}

TEST(RunPasses, OneByteGoesThroughTheTwoStartTables) {
  const ByteBuffer key = fixtures::PermutationKey(5, 3);
  for (const int b : {0, 1, 127, 255}) {
    for (const auto& [p1, p2] : {std::pair{0, 0}, {3, 1}, {7, 99999}}) {
      // A single byte has no earlier byte to move the table index, so only the reduced starts
      // matter: 7 selects table 2 of the five and 99999 table 4.
      const uint8_t* t1 = key.Data() + 256 * (p1 % 5);
      const uint8_t* t2 = key.Data() + 256 * (p2 % 5);
      EXPECT_EQ(Cipher(key, {static_cast<uint8_t>(b)}, p1, p2, true), (Bytes{t2[t1[b]]}));
    }
  }
}

TEST(RunPasses, ReportsBothPassesInBothDirections) {
  const ByteBuffer key = fixtures::PermutationKey(4, 9);
  for (const bool encrypt : {true, false}) {
    std::vector<int32_t> reports;
    Cipher(key, Bytes(4096, 3), 2, 3, encrypt, &reports);
    // 4096 bytes make four steps of 1024 in each pass. Decryption undoes the second pass first,
    // yet its percentages rise in the same way.
    EXPECT_EQ(reports, (std::vector<int32_t>{12, 25, 38, 50, 62, 75, 88, 100}));
    // Cipher appends to the vector, so the earlier reports must go before the empty source is
    // tried.
    reports.clear();
    Cipher(key, {}, 2, 3, encrypt, &reports);
    EXPECT_TRUE(reports.empty());
  }
}

TEST(RunPasses, StartIndicesMoveByMultiplesOfTheTableCountWithoutEffect) {
  const ByteBuffer key = fixtures::PermutationKey(6, 21);
  const Bytes source = ToBytes(fixtures::RandomBytes(3000, 4));
  // 6002 % 6 is 2 and 11 % 6 is 5, the same tables as the plain starts.
  EXPECT_EQ(Cipher(key, source, 2, 5, true), Cipher(key, source, 2 + 6 * 1000, 5 + 6, true));
}

TEST(RunPasses, DecryptRestoresEverySizeUpTo2100) {
  const ByteBuffer key = fixtures::PermutationKey(12, 77);
  const ByteBuffer all = fixtures::RandomBytes(2100, 78);
  // Every length is tried so that empty input, single bytes and both sides of the 1024 and 2048
  // step boundaries are covered. The starts vary with the size: size 5 gives 155 and 85, tables 11
  // and 1 of the twelve.
  for (int64_t size = 0; size <= 2100; ++size) {
    const Bytes source(all.Data(), all.Data() + size);
    const int32_t p1 = static_cast<int32_t>(size * 31 % 100000);
    const int32_t p2 = static_cast<int32_t>(size * 17 % 100000);
    const Bytes encrypted = Cipher(key, source, p1, p2, true);
    ASSERT_EQ(Cipher(key, encrypted, p1, p2, false), source) << "size " << size;
  }
}

TEST(RunPasses, AgreesWithTheByteByByteTranscription) {
  struct Case {
    const char* name;
    ByteBuffer key;
  };
  // The last two keys have tables that are not permutations: doubling, for one, sends 0 and 128
  // both to 0, and the 0x31 key sends every byte to one value. A round trip would fail there, so
  // the results are compared with the plain version instead. The 100 extra bytes do not make a
  // fourth table.
  Case cases[] = {
      {"one table", fixtures::PermutationKey(1, 1)},
      {"twelve tables", fixtures::PermutationKey(12, 2)},
      {"non-permutation", KeyOf(3, [](int t, int i) { return (i * (t + 2)) % 256; })},
      {"trailing bytes", FromBytes(Bytes(3 * 256 + 100, 0x31))},
  };
  // 5000 is four steps of 1024 and a rest of 904, so the short last step is compared too.
  const ByteBuffer source = fixtures::RandomBytes(5000, 12);
  for (Case& c : cases) {
    for (const bool encrypt : {true, false}) {
      std::vector<int32_t> fast_reports;
      std::vector<int32_t> plain_reports;
      const Bytes fast = Cipher(c.key, ToBytes(source), 4, 9, encrypt, &fast_reports);
      ByteBuffer expected = FromBytes(ToBytes(source));
      plain::RunPasses(expected, c.key, 4, 9, encrypt,
                       [&](int32_t percent) { plain_reports.push_back(percent); });
      EXPECT_EQ(fast, ToBytes(expected)) << c.name;
      EXPECT_EQ(fast_reports, plain_reports) << c.name;
    }
  }
}

TEST(RunPasses, KeyWithoutAWholeTableLeavesTheBufferUntouched) {
  // One byte short of a table. The refusal must come before the first write, because the buffer is
  // both source and result.
  const ByteBuffer key = FromBytes(Bytes(255, 0));
  ByteBuffer buffer = FromBytes({1, 2, 3});
  EXPECT_THROW(RunPasses(buffer, key, 0, 0, true, nullptr), Exception);
  EXPECT_EQ(ToBytes(buffer), (Bytes{1, 2, 3}));
}

// Positions past 2^31 must be reached: a 32-bit position would wrap or stop there.
TEST(RunPasses, SourcesOfTwoGibibytesAndMore) {
  // The 4097 bytes beyond 2^31 are four steps of 1024 and one single byte, so the last step holds
  // only the marked byte.
  const int64_t size = (int64_t{1} << 31) + 4097;
  ByteBuffer buffer;
  buffer.SetSize(size);
  std::fill(buffer.Data(), buffer.Data() + size, uint8_t{10});
  buffer.Data()[size - 1] = 200;
  // With a single table each byte is changed independently of its neighbours, so the expected
  // values are known without a second cipher: 10 + 2 = 12 and 200 + 2 = 202.
  const ByteBuffer plus_one = KeyOf(1, [](int, int i) { return (i + 1) % 256; });
  int32_t last = -1;
  RunPasses(buffer, plus_one, 0, 0, true, [&](int32_t percent) { last = percent; });
  EXPECT_EQ(last, 100);
  EXPECT_EQ(buffer.Data()[0], 12);
  // 2^31 is the first index that a signed 32-bit integer cannot hold.
  EXPECT_EQ(buffer.Data()[int64_t{1} << 31], 12);
  EXPECT_EQ(buffer.Data()[size - 1], 202);
}

}  // namespace
}  // namespace torvek
