// SPDX-License-Identifier: GPL-3.0-or-later
// Known answers and progress reports of one pass.
#include "cipher/substitution_pass.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/exception.h"
#include "cipher_fixtures.h"
#include "error_message.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::KeyOf;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;

// Table 0 adds one, table 1 mirrors.
ByteBuffer TwoTableKey() {
  // The % 256 wraps 255 to 0, so table 0 stays a permutation. The mirror is one too, so what
  // either table does can be undone.
  return KeyOf(2, [](int t, int i) { return t == 0 ? (i + 1) % 256 : 255 - i; });
}

// One pass from in to a separate out, which is given the source's size beforehand. With a null
// reports the percentages are dropped.
Bytes Pass(const ByteBuffer& key, const Bytes& source, int32_t start, bool encrypt, bool forward,
           std::vector<int32_t>* reports = nullptr, bool first_pass = true) {
  ByteBuffer in = FromBytes(source);
  ByteBuffer out;
  out.SetSize(in.Size());
  ProcessStream(in, out, key, start, encrypt, forward, first_pass, [&](int32_t percent) {
    if (reports != nullptr) reports->push_back(percent);
  });
  return ToBytes(out);
}

TEST(ProcessStream, WorkedExampleAndItsInverse) {
  const ByteBuffer key = TwoTableKey();
  // 0x00 goes through table 0 and gives 0x01. The walk then moves to table 1 for both remaining
  // bytes: 255 - 1 = 0xFE and 255 - 2 = 0xFD. A walk that stayed on table 0 would give 0x02 for
  // the second byte.
  EXPECT_EQ(Pass(key, {0x00, 0x01, 0x02}, 0, true, true), (Bytes{0x01, 0xFE, 0xFD}));
  EXPECT_EQ(Pass(key, {0x01, 0xFE, 0xFD}, 0, false, true), (Bytes{0x00, 0x01, 0x02}));
}

TEST(ProcessStream, ReportsFollowTheProcessedCount) {
  struct Case {
    int64_t size;
    bool first_pass;
    std::vector<int32_t> reports;
  };
  // One report follows each full 1024 bytes and one a shorter rest, so 1025 bytes give two and an
  // empty source none. The first pass covers 0 to 50, the second 50 to 100: 1024 of 2560 bytes is
  // 20. Halves go to the even number: 12.5 becomes 12, but 37.5 becomes 38.
  const Case kCases[] = {
      {0, true, {}},
      {1, true, {50}},
      {1, false, {100}},
      {1024, true, {50}},
      {1025, true, {50, 50}},
      {2560, true, {20, 40, 50}},
      {4096, true, {12, 25, 38, 50}},
      {4096, false, {62, 75, 88, 100}},
  };
  const ByteBuffer key = fixtures::PermutationKey(3, 7);
  for (const Case& c : kCases) {
    for (const bool forward : {true, false}) {
      for (const bool encrypt : {true, false}) {
        std::vector<int32_t> reports;
        Pass(key, Bytes(static_cast<size_t>(c.size), 0x5A), 1, encrypt, forward, &reports,
             c.first_pass);
        EXPECT_EQ(reports, c.reports) << "size " << c.size << " forward " << forward;
      }
    }
  }
}

TEST(ProcessStream, StartIndexIsTakenModuloTheTableCount) {
  const ByteBuffer key = fixtures::PermutationKey(3, 11);
  const Bytes source = {1, 2, 3, 250, 251, 0, 0, 9};
  for (const bool encrypt : {true, false}) {
    // With three tables, 3 and 99999 (3 * 33333) both reduce to 0, and 7 reduces to 1.
    EXPECT_EQ(Pass(key, source, 3, encrypt, true), Pass(key, source, 0, encrypt, true));
    EXPECT_EQ(Pass(key, source, 99999, encrypt, false), Pass(key, source, 0, encrypt, false));
    EXPECT_EQ(Pass(key, source, 7, encrypt, true), Pass(key, source, 1, encrypt, true));
  }
}

TEST(ProcessStream, TrailingKeyBytesAreIgnored) {
  const ByteBuffer key = fixtures::PermutationKey(2, 5);
  Bytes longer = ToBytes(key);
  // The 517 bytes still hold two whole tables. Counting the rest as a third would change the
  // modulus of the table index.
  longer.insert(longer.end(), {9, 8, 7, 6, 5});
  const ByteBuffer long_key = FromBytes(longer);
  const Bytes source = {0, 1, 2, 3, 4, 5, 200, 201};
  for (const bool encrypt : {true, false}) {
    EXPECT_EQ(Pass(long_key, source, 1, encrypt, false), Pass(key, source, 1, encrypt, false));
  }
}

TEST(ProcessStream, SingleTableIgnoresFeedbackAndWalk) {
  // With one table any index modulo 1 is 0, so each byte depends on its own value alone: 128 gives
  // 899 % 256 = 131, whatever the start or direction.
  const ByteBuffer key = KeyOf(1, [](int, int i) { return (i * 7 + 3) % 256; });
  const Bytes source = {0, 1, 2, 3, 255, 128};
  Bytes expected;
  for (const uint8_t b : source) expected.push_back(static_cast<uint8_t>((b * 7 + 3) % 256));
  EXPECT_EQ(Pass(key, source, 5, true, true), expected);
  EXPECT_EQ(Pass(key, source, 0, true, false), expected);
}

TEST(ProcessStream, NonPermutationTableLosesInformation) {
  // Clearing the lowest bit sends 0 and 1 both to 0, so the table has no inverse.
  const ByteBuffer key = KeyOf(1, [](int, int i) { return i & ~1; });
  EXPECT_EQ(Pass(key, {0x01, 0x00}, 0, true, true), (Bytes{0x00, 0x00}));
  // Of several entries that match, the lowest index is returned: 0 rather than 1 here, and 4
  // rather than 5 below.
  EXPECT_EQ(ReverseSubstitute(key.Data(), 0x00), 0);
  // No entry holds the odd value 0x03; the result is then 0, not an error.
  EXPECT_EQ(ReverseSubstitute(key.Data(), 0x03), 0);
  EXPECT_EQ(ReverseSubstitute(key.Data(), 0x04), 4);
}

TEST(ProcessStream, KeyWithoutAWholeTableIsRefusedAndNothingIsWritten) {
  for (const int key_size : {0, 1, 255}) {
    const ByteBuffer key = FromBytes(Bytes(static_cast<size_t>(key_size), 1));
    ByteBuffer in = FromBytes({1, 2, 3});
    // Filled with bytes that differ from the input, so that even a partial write would show.
    ByteBuffer out = FromBytes({7, 7, 7});
    bool reported = false;
    const std::string message = testing::MessageOf([&] {
      ProcessStream(in, out, key, 0, true, true, true, [&](int32_t) { reported = true; });
    });
    EXPECT_NE(message.find("fewer than one 256-byte"), std::string::npos)
        << "a key of " << key_size << " bytes was accepted";
    EXPECT_EQ(ToBytes(out), (Bytes{7, 7, 7}));
    EXPECT_FALSE(reported);
  }
}

}  // namespace
}  // namespace torvek
