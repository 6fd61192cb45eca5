// SPDX-License-Identifier: GPL-3.0-or-later
// Judgements of real cipher results: the sample files encrypted with one key and decrypted with
// it and with each mistake a user makes, judged as the programs judge them.
#include "plausibility/plausibility_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"
#include "plausibility/content_type.h"
#include "plausibility/magic_cookie.h"
#include "plausibility/plausibility_rule.h"

namespace torvek {
namespace {

constexpr int kTablesPerWord = 4;
constexpr int kWords = 4;
constexpr int32_t kPass1 = 42;
constexpr int32_t kPass2 = 1234;

std::vector<uint8_t> ReadSample(const std::string& file) {
  const std::filesystem::path path = std::filesystem::path(TORVEK_PLAUSIBILITY_SAMPLES) / file;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The key of a phrase of four words, each giving one chunk of four tables, as a lexicon of the
// default shape gives it. `changed_word` stands for a phrase that differs in that word: its
// tables come from another word's chunk.
ByteBuffer PhraseKey(uint64_t lexicon_seed, std::optional<int> changed_word = std::nullopt) {
  std::vector<uint8_t> bytes;
  for (int word = 0; word < kWords; ++word) {
    const uint64_t chunk_seed = lexicon_seed * 100 + (word == changed_word ? 99 : word);
    const std::vector<uint8_t> chunk =
        fixtures::ToBytes(fixtures::PermutationKey(kTablesPerWord, chunk_seed));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  return fixtures::FromBytes(bytes);
}

std::vector<uint8_t> Cipher(std::span<const uint8_t> bytes, const ByteBuffer& key, int32_t pass1,
                            int32_t pass2, bool encrypt) {
  ByteBuffer buffer = fixtures::FromBytes({bytes.begin(), bytes.end()});
  RunPasses(buffer, key, pass1, pass2, encrypt, {});
  return fixtures::ToBytes(buffer);
}

std::span<const uint8_t> First(const std::vector<uint8_t>& bytes) {
  return std::span(bytes).first(std::min(bytes.size(), kPlausibilitySampleBytes));
}

// The ways of decrypting that the table below judges.
enum Decryption { kRight, kWrongPhrase, kOtherLexicon, kPass1OffByOne, kPass2OffByOne };
constexpr const char* kDecryptionNames[] = {"right key", "wrong phrase", "other lexicon",
                                            "pass 1 start off by one", "pass 2 start off by one"};

std::vector<uint8_t> Decrypt(const std::vector<uint8_t>& encrypted, Decryption decryption) {
  // The first byte of a result is decrypted last, by the table that pass 1 starts at: 42 modulo
  // 16 tables is table 10, of the third word. A phrase wrong in that word spoils it; one wrong
  // in a word whose tables the first bytes happen not to need leaves them right, which is the
  // judgement's known blind spot (bench/plausibility_measure counts how often).
  constexpr int kWordOfFirstTable = kPass1 % (kWords * kTablesPerWord) / kTablesPerWord;
  switch (decryption) {
    case kRight:
      return Cipher(encrypted, PhraseKey(1), kPass1, kPass2, false);
    case kWrongPhrase:
      return Cipher(encrypted, PhraseKey(1, kWordOfFirstTable), kPass1, kPass2, false);
    case kOtherLexicon:
      return Cipher(encrypted, PhraseKey(2), kPass1, kPass2, false);
    case kPass1OffByOne:
      return Cipher(encrypted, PhraseKey(1), kPass1 + 1, kPass2, false);
    case kPass2OffByOne:
      return Cipher(encrypted, PhraseKey(1), kPass1, kPass2 + 1, false);
  }
  return {};
}

class Judgements : public testing::Test {
 protected:
  void SetUp() override {
    magic_ = MagicCookie::Load();
    if (!magic_) GTEST_SKIP() << "libmagic's database cannot be loaded";
  }

  // The warning for the first bytes of `result` under the name `name`, or nothing.
  std::optional<std::string> JudgeResult(const std::string& name,
                                         const std::vector<uint8_t>& result) {
    const std::optional<PromisedType> promised = TypeFromName(name);
    if (!promised) return std::nullopt;
    return JudgeDecryptedResult(*promised, First(result), *magic_);
  }

  std::optional<MagicCookie> magic_;
};

// Each sample under its own name: silent for the right key, a warning for every mistake.
TEST_F(Judgements, RightKeysAreSilentAndMistakesWarned) {
  struct Case {
    const char* file;
    const char* description;  // of the type the name promises, as the warning names it
  };
  const Case cases[] = {
      {"notes.txt", "a plain text document"},
      {"drawing.svg", "an SVG image"},
      {"picture.png", "a PNG image"},
      {"photo.jpg", "a JPEG image"},
      {"report.pdf", "a PDF document"},
      {"notes.txt.gz", "a Gzip archive"},
      {"archive.zip", "a Zip archive"},
      {"letter.odt", "an ODT document"},
      {"tiny.o", "object code"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> original = ReadSample(c.file);
    const std::vector<uint8_t> encrypted = Cipher(original, PhraseKey(1), kPass1, kPass2, true);
    ASSERT_EQ(Decrypt(encrypted, kRight), original) << c.file;
    EXPECT_EQ(JudgeResult(c.file, Decrypt(encrypted, kRight)), std::nullopt) << c.file;
    for (const Decryption mistake : {kWrongPhrase, kOtherLexicon, kPass1OffByOne, kPass2OffByOne}) {
      const std::vector<uint8_t> result = Decrypt(encrypted, mistake);
      ASSERT_NE(result, original) << c.file << ", " << kDecryptionNames[mistake];
      EXPECT_EQ(JudgeResult(c.file, result),
                std::string("the result does not look like ") + c.description +
                    ": its bytes look random. The phrase, the lexicon or a start index may be "
                    "wrong.")
          << c.file << ", " << kDecryptionNames[mistake];
    }
  }
}

// Names that promise nothing specific are never judged, whatever the bytes: no warning where
// there is no expectation.
TEST_F(Judgements, UnspecificNamesAreNeverJudged) {
  struct Case {
    const char* file;
    const char* name;
  };
  const Case cases[] = {
      {"report.pdf", "report"},            // no extension
      {"report.pdf", "report.bin"},        // application/octet-stream
      {"page.html", "page.html"},          // HTML or XHTML: several types claim the name
      {"data.json", "data.json"},          // JSON or a JSON schema
      {"picture.png", "picture.png.Tv2"},  // our own encrypted files are random by design
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> encrypted =
        Cipher(ReadSample(c.file), PhraseKey(1), kPass1, kPass2, true);
    for (const Decryption decryption :
         {kRight, kWrongPhrase, kOtherLexicon, kPass1OffByOne, kPass2OffByOne}) {
      EXPECT_EQ(JudgeResult(c.name, Decrypt(encrypted, decryption)), std::nullopt)
          << c.name << ", " << kDecryptionNames[decryption];
    }
  }
}

// A result that holds a different real format than its name promises is misnamed, not random.
TEST_F(Judgements, AnotherRealFormatIsNoMistake) {
  EXPECT_EQ(JudgeResult("picture.pdf", ReadSample("picture.png")), std::nullopt);
  EXPECT_EQ(JudgeResult("photo.png", ReadSample("photo.jpg")), std::nullopt);
  EXPECT_EQ(JudgeResult("letter.zip", ReadSample("letter.odt")), std::nullopt);
}

TEST_F(Judgements, SourcesThatLookEncryptedAlready) {
  struct Case {
    const char* file;
    bool encrypted;  // the source is our own encryption of the file
    const char* name;
    bool warned;
  };
  const Case cases[] = {
      {"report.pdf", true, "report.pdf.Tv2", true},
      {"picture.png", true, "picture.png.Tv2", true},
      {"notes.txt", true, "notes.txt.Tv2", true},
      {"notes.txt", false, "notes.Tv2", false},      // text is no encrypted file
      {"archive.zip", false, "archive.Tv2", false},  // a real format neither
      {"picture.png", false, "picture.Tv2", false},
      {"report.pdf", true, "report.pdf", false},  // only a name ending in .Tv2 is judged
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> source = ReadSample(c.file);
    if (c.encrypted) source = Cipher(source, PhraseKey(1), kPass1, kPass2, true);
    const std::optional<std::string> warning =
        NamesEncryptedFile(c.name) ? JudgeEncryptionSource(c.name, First(source), *magic_)
                                   : std::nullopt;
    if (c.warned) {
      EXPECT_EQ(warning, std::string("\"") + c.name +
                             "\" looks encrypted already: its bytes look random and its name "
                             "ends in .Tv2. Decrypting may have been meant.")
          << c.name;
    } else {
      EXPECT_EQ(warning, std::nullopt) << c.name;
    }
  }
}

// The asynchronous check gives the same verdicts as the rule it runs.
TEST(PlausibilityCheck, JudgesOnItsOwnThread) {
  if (!MagicCookie::Load()) GTEST_SKIP() << "libmagic's database cannot be loaded";
  const std::vector<uint8_t> encrypted =
      Cipher(ReadSample("report.pdf"), PhraseKey(1), kPass1, kPass2, true);

  auto right = PlausibilityCheck::ForDecryptedResult("report.pdf");
  EXPECT_EQ(right->SampleBytes(), kPlausibilitySampleBytes);
  EXPECT_EQ(right->Judge(First(Decrypt(encrypted, kRight))), std::nullopt);

  auto wrong = PlausibilityCheck::ForDecryptedResult("report.pdf");
  wrong->Submit(First(Decrypt(encrypted, kOtherLexicon)));
  const std::optional<std::string> warning = wrong->Verdict();
  ASSERT_TRUE(warning);
  EXPECT_EQ(*warning,
            "the result does not look like a PDF document: its bytes look random. The phrase, "
            "the lexicon or a start index may be wrong.");
  EXPECT_EQ(wrong->Verdict(), std::nullopt) << "a second call";

  auto source = PlausibilityCheck::ForEncryptionSource("report.pdf.Tv2");
  EXPECT_EQ(source->SampleBytes(), kPlausibilitySampleBytes);
  EXPECT_TRUE(source->Judge(First(encrypted)));
}

TEST(PlausibilityCheck, NamesJudgedByTheNameAloneWantNoSample) {
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("result.Tv2")->SampleBytes(), 0U);
  EXPECT_EQ(PlausibilityCheck::ForEncryptionSource("report.pdf")->SampleBytes(), 0U);
  auto check = PlausibilityCheck::ForEncryptionSource("report.pdf");
  EXPECT_EQ(check->Judge(ReadSample("report.pdf")), std::nullopt);
}

// A check that never gets its sample (the run failed) gives no verdict and ends its thread.
TEST(PlausibilityCheck, WithoutASampleThereIsNoVerdict) {
  auto check = PlausibilityCheck::ForDecryptedResult("report.pdf");
  EXPECT_EQ(check->Verdict(), std::nullopt);
  check.reset();  // would hang if the thread waited on
}

// Without libmagic's database there is no judgement, and no failure either.
TEST(PlausibilityCheck, AMissingDatabaseMeansNoJudgement) {
  if (!MagicCookie::Load()) GTEST_SKIP() << "libmagic's database cannot be loaded";
  const std::vector<uint8_t> garbage =
      Decrypt(Cipher(ReadSample("report.pdf"), PhraseKey(1), kPass1, kPass2, true), kOtherLexicon);
  // libmagic reads the database that MAGIC names, when it is set.
  ASSERT_EQ(setenv("MAGIC", "/nonexistent/magic.mgc", 1), 0);
  EXPECT_FALSE(MagicCookie::Load());
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(First(garbage)),
            std::nullopt);
  ASSERT_EQ(unsetenv("MAGIC"), 0);
  ASSERT_TRUE(MagicCookie::Load()) << "the test's premise: with its database it would judge";
  EXPECT_TRUE(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(First(garbage)));
}

TEST(PlausibilityCheckDeathTest, OneSampleOnly) {
  // The check's thread runs: the child must not inherit it half-way.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto check = PlausibilityCheck::ForDecryptedResult("report.pdf");
  const std::vector<uint8_t> sample = ReadSample("report.pdf");
  check->Submit(sample);
  EXPECT_DEATH(check->Submit(sample), "!submitted_");
}

}  // namespace
}  // namespace torvek
