// SPDX-License-Identifier: GPL-3.0-or-later
// The refusals made before a run, after the key stream was assembled.
#include "lexicon/key_preparation.h"

#include <gtest/gtest.h>

#include <vector>

#include "cipher_fixtures.h"
#include "lexicon/database_error.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::ToBytes;
using testing::MessageOf;
using Bytes = std::vector<uint8_t>;
constexpr CipherDirection kEncrypt = CipherDirection::kEncrypt;
constexpr CipherDirection kDecrypt = CipherDirection::kDecrypt;

TEST(CheckKeyStream, RefusesWhatCouldNotBeUndone) {
  // The bad key copies byte 520 over byte 519, so table 2, counted from zero, holds one value
  // twice and lacks another. Tables 0 and 1 stay as they were, which is why the expected message
  // names table 2.
  const ByteBuffer good = fixtures::PermutationKey(3, 8);
  Bytes bad_third = ToBytes(good);
  bad_third[2 * 256 + 7] = bad_third[2 * 256 + 8];
  struct Case {
    Bytes key;
    CipherDirection direction;
    const char* message;  // empty when accepted
  };
  // Length is tested in both directions, but the permutation only when encrypting: the same
  // damaged key passes for decryption. An empty key passes here and is refused by PrepareKey
  // instead.
  const Case kCases[] = {
      {{}, kEncrypt, ""},
      {Bytes(1, 0), kDecrypt,
       "Mnemonic produced too little key data: 1 bytes, fewer than one 256-byte table."},
      {Bytes(255, 0), kEncrypt,
       "Mnemonic produced too little key data: 255 bytes, fewer than one 256-byte table."},
      {bad_third, kEncrypt,
       "Key table 2 is not a permutation of the byte values; a file encrypted with it could not "
       "be decrypted."},
      {bad_third, kDecrypt, ""},
      {ToBytes(good), kEncrypt, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(MessageOf<EKeyRefused>([&] { CheckKeyStream(FromBytes(c.key), c.direction); }),
              c.message)
        << c.key.size() << " bytes";
  }
}

// One word with a sound table, one whose table is not a permutation, one with too little data.
class PrepareKeyTest : public testing::LexiconFileTest {
 protected:
  void SetUp() override {
    std::string identity = "X'";
    // Writes the blob literal X'000102...FF', the identity permutation, which makes one valid
    // 256-byte table.
    for (int i = 0; i < 256; ++i) identity += Format("%02X", i);
    identity += "'";
    // The word flat has a full table of zeros, so it passes the length test and fails the
    // permutation test; short fails on length.
    lexicon_ = Make(std::string(testing::kMetadataTable) + testing::kChunksTable +
                    "INSERT INTO chunks VALUES ('good', 1, " + identity +
                    "), ('flat', 1, zeroblob(256)), ('short', 1, zeroblob(10));");
  }
  std::string lexicon_;
};

TEST_F(PrepareKeyTest, GivesTheAssembledKeyOrTheRefusal) {
  struct Case {
    const char* phrase;
    CipherDirection direction;
    const char* message;  // empty when the key is given
  };
  // The phrase "good flat" gives 512 bytes, table 0 from good and table 1 from flat, hence "Key
  // table 1". Words not in the lexicon add nothing, so a phrase made up of them ends like the
  // empty phrase.
  const Case kCases[] = {
      {"good", kEncrypt, ""},
      {"good flat", kDecrypt, ""},
      {"", kEncrypt, "Mnemonic produced no key data."},
      {"unknown words only", kDecrypt, "Mnemonic produced no key data."},
      {"short", kDecrypt,
       "Mnemonic produced too little key data: 10 bytes, fewer than one 256-byte table."},
      {"good flat", kEncrypt,
       "Key table 1 is not a permutation of the byte values; a file encrypted with it could not "
       "be decrypted."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.phrase);
    // Stays -1 when PrepareKey throws, so an accepted case has to overwrite it with a real size.
    int64_t size = -1;
    EXPECT_EQ(
        MessageOf<EKeyRefused>([&] { size = PrepareKey(c.phrase, lexicon_, c.direction).Size(); }),
        c.message);
    if (*c.message == '\0') {
      EXPECT_GT(size, 0);
    }
  }
  // A lexicon that cannot be read gives its own error, not a refusal.
  EXPECT_THROW(PrepareKey("good", "", kEncrypt), EDatabaseError);
}

}  // namespace
}  // namespace torvek
