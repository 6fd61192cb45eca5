// SPDX-License-Identifier: GPL-3.0-or-later
// Key assembly: how the phrase becomes words and which chunk each occurrence takes.
#include "lexicon/key_assembly.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exception.h"
#include "lexicon/engine_library.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::EngineTest;
using testing::MessageOf;
using testing::TempDir;

// Each chunk holds its own name, "word:iteration", so a key stream spells out what it is made of.
constexpr const char* kLexicon =
    "CREATE TABLE metadata(key TEXT, value TEXT);"
    "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB);"
    "CREATE TABLE t(word, iteration);"
    "INSERT INTO t VALUES ('apple',1),('apple',2),('pie',1),('pie',2),('pie',3),('one',1),"
    "('gap',1),('gap',3),('route66',1),('2024',1),('don',1),('t',1),('caf',1),('na',1),"
    "('ve',1);"
    "INSERT INTO chunks SELECT word, iteration, CAST(word || ':' || iteration AS BLOB) FROM t;";

// Gives each test a fresh lexicon file, filled from kLexicon before the test body runs.
class KeyAssembly : public EngineTest {
 protected:
  void SetUp() override { testing::ExecuteSql(lexicon_, kLexicon); }

  TempDir temp_;
  // Built from temp_, so temp_ must stay declared before it: members are initialised in the order
  // of their declaration.
  const std::string lexicon_ = temp_ / "words.TLex";
};

TEST_F(KeyAssembly, EachWordOccurrenceTakesTheNextOfItsChunks) {
  struct Case {
    std::string phrase;
    std::vector<std::string> chunks;
  };
  // An occurrence takes the chunk numbered by its turn, starting again after as many as the word
  // has. Pie has three, so the fourth pie takes pie:1. Gap has two, numbered 1 and 3, so its turns
  // ask for 1, 2 and 1: the second finds nothing and adds nothing, and gap:3 is not reached. Zebra
  // has no chunks and leaves the counting of apple undisturbed.
  const Case cases[] = {
      {"", {}},
      {"  \t\n ", {}},
      {"!?,. -", {}},
      {"APPLE", {"apple:1"}},
      {"apple", {"apple:1"}},
      {"Apple!", {"apple:1"}},
      {"don't", {"don:1", "t:1"}},
      {"café", {"caf:1"}},
      {"naïve", {"na:1", "ve:1"}},
      {"route66 2024", {"route66:1", "2024:1"}},
      {"apple,pie", {"apple:1", "pie:1"}},
      {"apple pie", {"apple:1", "pie:1"}},
      {"pie apple", {"pie:1", "apple:1"}},
      {"pie pie pie pie", {"pie:1", "pie:2", "pie:3", "pie:1"}},
      {"one one one", {"one:1", "one:1", "one:1"}},
      {"apple zebra apple", {"apple:1", "apple:2"}},
      {"gap gap gap", {"gap:1", "gap:1"}},
      {"apple\tpie\napple\r\npie", {"apple:1", "pie:1", "apple:2", "pie:2"}},
      {"Apple, apple PIE!", {"apple:1", "apple:2", "pie:1"}},
      {"apple apple apple zebra pie", {"apple:1", "apple:2", "apple:1", "pie:1"}},
      {std::string("apple\0pie", 9), {"apple:1", "pie:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    std::string expected;
    for (const std::string& chunk : c.chunks) expected += chunk;
    const ByteBuffer key_stream = AssembleKey(c.phrase, lexicon_);
    // The length is passed because the key stream is raw bytes, not a text ended by a null.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key_stream.Data()),
                          static_cast<size_t>(key_stream.Size())),
              expected);
    // This holds for an empty key stream too, as the first three cases give.
    EXPECT_TRUE(key_stream.WipesOnFree());
    EXPECT_EQ(EngineReferenceCount(), 0) << "the lexicon was not closed";
  }
}

TEST(PhraseWordsTest, CutsAtEveryByteOtherThanDigitsAndLetters) {
  struct Case {
    std::string phrase;
    std::vector<std::string_view> words;
  };
  // Words come out in lower case. In UTF-8 é is two bytes, neither an ASCII letter, so café gives
  // caf. The explicit length of 6 keeps the null byte in the last phrase, and its literal is split
  // because \xff followed by c would be read as one longer hex escape.
  const Case cases[] = {
      {"", {}},
      {"  \t\n ", {}},
      {"Apple, apple PIE!", {"apple", "apple", "pie"}},
      {"don't", {"don", "t"}},
      {"café au lait", {"caf", "au", "lait"}},
      {"naïve", {"na", "ve"}},
      {"route66 2024", {"route66", "2024"}},
      {std::string("a\0b\x7f\xff"
                   "c",
                   6),
       {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    const PhraseWords words(c.phrase);
    EXPECT_EQ(words.Words(), c.words);
  }
}

TEST_F(KeyAssembly, AnUnusableLexiconReportsItsErrorEvenForAPhraseWithoutWords) {
  const std::string missing = temp_ / "missing.TLex";
  // An empty path and a file that was not created must both fail. With a usable lexicon a phrase
  // like this gives an empty key stream, so the error can come only from opening the lexicon.
  for (const std::string& path : {std::string(), missing}) {
    SCOPED_TRACE(path);
    EXPECT_NE(MessageOf([&] { AssembleKey("?!", path); }), "");
    // The failed open must not keep its reference to the engine library.
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

}  // namespace
}  // namespace torvek
