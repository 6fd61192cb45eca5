// SPDX-License-Identifier: GPL-3.0-or-later
// Judgements of real cipher results: the sample files encrypted with one key and decrypted with
// it and with each mistake a user makes, judged as the programs judge them.
#include "judge/client/plausibility_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_buffer.h"
#include "base/encrypted_name.h"
#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"
#include "judge/client/judge_process.h"
#include "judge/rules/content_type.h"
#include "judge/rules/magic_cookie.h"
#include "judge/rules/plausibility_rule.h"
#include "temp_dir.h"

namespace torvek {

// Verdicts in failure messages, as they read.
void PrintTo(const Verdict& verdict, std::ostream* out) {
  *out << "{" << static_cast<int>(verdict.kind) << ", \"" << verdict.text << "\"}";
}

namespace {

constexpr int kTablesPerWord = 4;
constexpr int kWords = 4;
constexpr int32_t kPass1 = 42;
constexpr int32_t kPass2 = 1234;

std::vector<uint8_t> ReadSample(const std::string& file) {
  const std::filesystem::path path = std::filesystem::path(TORVEK_JUDGE_SAMPLES) / file;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The key of a phrase of four words, each giving one chunk of four tables, as a lexicon of the
// default shape gives it. `changed_word` stands for a phrase that differs in that word: its
// tables come from another word's chunk.
// `swapped` stands for the first two words typed the other way round.
ByteBuffer PhraseKey(uint64_t lexicon_seed, std::optional<int> changed_word = std::nullopt,
                     bool swapped = false) {
  std::vector<uint8_t> bytes;
  for (int word = 0; word < kWords; ++word) {
    const int typed = swapped && word < 2 ? 1 - word : word;
    const uint64_t chunk_seed = lexicon_seed * 100 + (typed == changed_word ? 99 : typed);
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

std::vector<uint8_t> Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A plausible verdict, and what it went by.
Verdict Plausible(Verdict::Ground ground) { return {Verdict::Kind::kPlausible, "", ground}; }

std::span<const uint8_t> First(const std::vector<uint8_t>& bytes) {
  return std::span(bytes).first(std::min(bytes.size(), kPlausibilitySampleBytes));
}

// The ways of decrypting that the table below judges.
enum Decryption {
  kRight,
  kWrongPhrase,
  kWordsSwapped,
  kOtherLexicon,
  kPass1OffByOne,
  kPass2OffByOne
};
constexpr const char* kDecryptionNames[] = {"right key",
                                            "wrong phrase",
                                            "two words swapped",
                                            "other lexicon",
                                            "pass 1 start off by one",
                                            "pass 2 start off by one"};
constexpr Decryption kMistakes[] = {kWrongPhrase, kWordsSwapped, kOtherLexicon, kPass1OffByOne,
                                    kPass2OffByOne};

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
    case kWordsSwapped:
      return Cipher(encrypted, PhraseKey(1, std::nullopt, true), kPass1, kPass2, false);
    case kOtherLexicon:
      return Cipher(encrypted, PhraseKey(2), kPass1, kPass2, false);
    case kPass1OffByOne:
      return Cipher(encrypted, PhraseKey(1), kPass1 + 1, kPass2, false);
    case kPass2OffByOne:
      return Cipher(encrypted, PhraseKey(1), kPass1, kPass2 + 1, false);
  }
  return {};
}

class Judgements : public ::testing::Test {
 protected:
  void SetUp() override {
    magic_ = MagicCookie::Load();
    if (!magic_) GTEST_SKIP() << "libmagic's database cannot be loaded";
  }

  // The verdict on the first bytes of `result` under the name `name`, as the judge gives it,
  // replacing the file `replaced` when there is one.
  Verdict Judge(const std::string& name, const std::vector<uint8_t>& result,
                const std::vector<uint8_t>& replaced = {}) {
    JudgeRequest request;
    request.name = name;
    const std::span<const uint8_t> sample = First(result);
    request.sample.assign(sample.begin(), sample.end());
    request.file_size = static_cast<int64_t>(result.size());
    const std::span<const uint8_t> head = First(replaced);
    request.replaced.assign(head.begin(), head.end());
    request.replaced_size = static_cast<int64_t>(replaced.size());
    return Answer(request, &*magic_);
  }
  // The warning of that verdict, or nothing.
  std::optional<std::string> JudgeResult(const std::string& name,
                                         const std::vector<uint8_t>& result) {
    const Verdict verdict = Judge(name, result);
    EXPECT_FALSE(verdict.NotJudged()) << verdict.text;
    if (!verdict.IsMistake()) return std::nullopt;
    return verdict.text;
  }

  std::optional<MagicCookie> magic_;
};

constexpr char kWarningEnd[] = ". The phrase, the lexicon or a start index may be wrong.";

// Each sample under its own name: silent for the right key, a warning for every mistake, which
// names what was expected and ends with what to check.
TEST_F(Judgements, RightKeysAreSilentAndMistakesWarned) {
  struct Case {
    const char* file;
    const char* description;  // of the type the name promises, as the warning names it
  };
  const Case cases[] = {
      {"notes.txt", "a plain text document"},
      {"drawing.svg", "an SVG image"},
      // Several types claim these names, all of them text.
      {"page.html", "an HTML document"},
      {"data.json", "a JSON document"},
      {"picture.png", "a PNG image"},
      {"photo.jpg", "a JPEG image"},
      {"picture.gif", "a GIF image"},
      {"picture.bmp", "a Windows BMP image"},
      {"picture.ico", "a Windows icon"},
      {"picture.tiff", "a TIFF image"},
      {"report.pdf", "a PDF document"},
      {"notes.txt.gz", "a Gzip archive"},
      {"notes.txt.bz2", "a Bzip archive"},
      {"notes.txt.xz", "an XZ archive"},
      {"notes.txt.zst", "a Zstandard archive"},
      {"notes.tar", "a Tar archive"},
      {"notes.tar.gz", "a Tar archive (gzip-compressed)"},
      {"archive.zip", "a Zip archive"},
      {"letter.odt", "an ODT document"},
      {"library.a", "an AR archive"},
      {"tiny.o", "object code"},
      // A gettext catalogue or Modelica source.
      {"messages.mo", "translated messages (machine-readable)"},
      {"words.sqlite3", "an SQLite3 database"},
      {"tone.wav", "WAV audio"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> original = ReadSample(c.file);
    const std::vector<uint8_t> encrypted = Cipher(original, PhraseKey(1), kPass1, kPass2, true);
    ASSERT_EQ(Decrypt(encrypted, kRight), original) << c.file;
    EXPECT_EQ(JudgeResult(c.file, Decrypt(encrypted, kRight)), std::nullopt) << c.file;
    for (const Decryption mistake : kMistakes) {
      const std::vector<uint8_t> result = Decrypt(encrypted, mistake);
      ASSERT_NE(result, original) << c.file << ", " << kDecryptionNames[mistake];
      const std::optional<std::string> warning = JudgeResult(c.file, result);
      ASSERT_TRUE(warning) << c.file << ", " << kDecryptionNames[mistake];
      SCOPED_TRACE(std::string(c.file) + ", " + kDecryptionNames[mistake]);
      EXPECT_TRUE(warning->starts_with(std::string("the result does not look like ") +
                                       c.description + ": "))
          << *warning;
      EXPECT_TRUE(warning->ends_with(kWarningEnd)) << *warning;
    }
  }
}

// What a warning says was found: random bytes, a broken structure behind a signature that
// survived, or a missing signature.
TEST_F(Judgements, WarningsSayWhatWasFound) {
  std::vector<uint8_t> gzip = ReadSample("notes.txt.gz");
  gzip.resize(std::min(gzip.size(), kPlausibilitySampleBytes));
  for (size_t k = 10; k < gzip.size(); ++k) gzip[k] = static_cast<uint8_t>(k * 2654435761u >> 13);
  std::vector<uint8_t> bmp = ReadSample("picture.bmp");
  bmp[0] = 'X';
  const std::vector<uint8_t> random =
      Decrypt(Cipher(ReadSample("report.pdf"), PhraseKey(1), kPass1, kPass2, true), kOtherLexicon);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"notes.txt.gz", gzip,
       "the result does not look like a Gzip archive: it begins as a gzip file does, but is "
       "broken after its first 10 bytes"},
      {"picture.bmp", bmp,
       "the result does not look like a Windows BMP image: it lacks the signature that every "
       "BMP file begins with"},
      {"notes.txt", random,
       "the result does not look like a plain text document: its bytes "
       "look random"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeResult(c.name, c.bytes), std::string(c.expected) + kWarningEnd) << c.name;
  }
}

// A result that holds a different real format than its name promises is misnamed, not random.
TEST_F(Judgements, AnotherRealFormatIsNoMistake) {
  EXPECT_EQ(JudgeResult("picture.pdf", ReadSample("picture.png")), std::nullopt);
  EXPECT_EQ(JudgeResult("photo.png", ReadSample("photo.jpg")), std::nullopt);
  EXPECT_EQ(JudgeResult("letter.zip", ReadSample("letter.odt")), std::nullopt);
}

// A storage of OLE, as Word and PageMaker documents are: its header (version 3, 512-byte sectors),
// a sector of the allocation table, and sectors of text.
std::vector<uint8_t> OleDocument() {
  std::vector<uint8_t> bytes(8192, 0);
  const uint8_t header[] = {0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1};
  std::copy(std::begin(header), std::end(header), bytes.begin());
  bytes[24] = 0x3e;  // minor version
  bytes[26] = 3;     // major version
  bytes[28] = 0xfe;  // byte order
  bytes[29] = 0xff;
  bytes[30] = 9;     // sectors of 2^9 bytes
  bytes[32] = 6;     // mini sectors of 2^6 bytes
  bytes[57] = 0x10;  // the mini stream's cut-off, 4096
  std::fill(bytes.begin() + 512, bytes.begin() + 1024, 0xff);
  const std::string text = "The harbour lies quiet in the evening; the boats are counted. ";
  for (size_t at = 1024; at < bytes.size(); ++at) bytes[at] = text[at % text.size()];
  return bytes;
}

std::vector<uint8_t> RandomBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  uint64_t state = 0x9e3779b97f4a7c15;
  for (uint8_t& byte : bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    byte = static_cast<uint8_t>(state >> 56);
  }
  return bytes;
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every class of name, by its outcome: the right key is silent, and every mistake is refused,
// unless the name promises random-looking contents (then nothing could tell).
TEST_F(Judgements, EveryClassOfNameByOutcome) {
  const std::vector<uint8_t> perl = Bytes(
      "package Harbour;\nuse strict;\nuse warnings;\n\n# Counts the boats and writes down the "
      "weather.\nsub count {\n  my ($boats) = @_;\n  return scalar @$boats;\n}\n\n1;\n");
  // What a right result's verdict went by: the name's promise, the bytes alone, or nothing.
  using Ground = Verdict::Ground;
  struct Case {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
    Ground by;
  };
  const Case cases[] = {
      {"no type, text", "NOTES", ReadSample("notes.txt"), Ground::kRandom},
      {"an extension that no type claims, text", "settings.conf", ReadSample("notes.txt"),
       Ground::kRandom},
      {"no type, a program", "program", ReadSample("tiny.o"), Ground::kRandom},
      {"no type, a picture", "picture", ReadSample("picture.png"), Ground::kRandom},
      {"no type, a database", "words", ReadSample("words.sqlite3"), Ground::kRandom},
      {"no type, compressed", "notes", ReadSample("notes.txt.xz"), Ground::kRandom},
      {"several types, a Perl module", "module.pm", perl, Ground::kPromise},
      {"several types, a PageMaker document", "module.pm", OleDocument(), Ground::kPromise},
      {"one type that content cannot confirm", "disk.img", ReadSample("notes.tar"),
       Ground::kPromise},
      {"random by design, OpenPGP", "keys.gpg", RandomBytes(3000), Ground::kNone},
      {"random by design, PKCS#12", "bundle.p12", RandomBytes(3000), Ground::kNone},
      {"random by design, ours", "old.Tv2", RandomBytes(3000), Ground::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool judged = c.by != Ground::kNone;
    const std::vector<uint8_t> encrypted = Cipher(c.bytes, PhraseKey(1), kPass1, kPass2, true);
    EXPECT_EQ(Judge(c.name, Decrypt(encrypted, kRight)), Plausible(c.by));
    for (const Decryption mistake : kMistakes) {
      const Verdict verdict = Judge(c.name, Decrypt(encrypted, mistake));
      EXPECT_EQ(verdict.IsMistake(), judged) << kDecryptionNames[mistake] << ": " << verdict.text;
      if (judged) {
        EXPECT_TRUE(verdict.text.ends_with(kWarningEnd)) << verdict.text;
      }
    }
  }
}

TEST_F(Judgements, ANameThatPromisesNothingIsJudgedByItsBytes) {
  const std::vector<uint8_t> random =
      Decrypt(Cipher(ReadSample("notes.txt"), PhraseKey(1), kPass1, kPass2, true), kOtherLexicon);
  EXPECT_EQ(Judge("NOTES", random),
            (Verdict{Verdict::Kind::kMistake,
                     "the result does not look like a file of any kind: its bytes look random. The "
                     "phrase, the lexicon or a start index may be wrong.",
                     Verdict::Ground::kRandom}));
  // A few bytes cannot be told from random ones.
  EXPECT_EQ(Judge("NOTES", std::vector<uint8_t>(random.begin(), random.begin() + 40)), Verdict());
  // Nor can a file that is random noise of its own (a key, a seed): refused, and told as such.
  EXPECT_TRUE(Judge("random-seed", RandomBytes(512)).IsMistake());
}

// The file that a result would replace is evidence whatever the names say: random bytes do not
// replace a file that does not look random.
TEST_F(Judgements, TheFileBeingReplacedIsEvidence) {
  const std::vector<uint8_t> notes = ReadSample("notes.txt");
  const std::vector<uint8_t> encrypted = Cipher(notes, PhraseKey(1), kPass1, kPass2, true);
  const std::vector<uint8_t> right = Decrypt(encrypted, kRight);
  const std::vector<uint8_t> wrong = Decrypt(encrypted, kWordsSwapped);
  const std::vector<uint8_t> short_wrong(wrong.begin(), wrong.begin() + 20);
  struct Case {
    const char* what;
    const char* name;  // what the result's name promises plays no part
    std::vector<uint8_t> result;
    std::vector<uint8_t> replaced;
    bool refused;
  };
  const Case cases[] = {
      {"the right result over an older version", "x.Tv2", right, Bytes("Old notes\n"), false},
      {"a wrong result over text", "x.Tv2", wrong, notes, true},
      {"a wrong result over a program", "message.gpg", wrong, ReadSample("tiny.o"), true},
      {"a wrong result over a picture", "keys.p12", wrong, ReadSample("picture.png"), true},
      {"a wrong result over our own encrypted file", "x.Tv2", wrong, encrypted, false},
      {"a wrong result over an empty file", "x.Tv2", wrong, {}, false},
      {"a few wrong bytes over text", "x.Tv2", short_wrong, Bytes("Old notes\n"), true},
      {"a few bytes of text over text", "x.Tv2", Bytes("New notes\n"), Bytes("Old notes\n"), false},
  };
  for (const Case& c : cases) {
    const Verdict verdict = Judge(c.name, c.result, c.replaced);
    EXPECT_EQ(verdict.IsMistake(), c.refused) << c.what;
    if (c.refused) {
      EXPECT_EQ(verdict, (Verdict{Verdict::Kind::kMistake,
                                  "the result's bytes look random and those of the file it would "
                                  "replace do not. The phrase, the lexicon or a start index may be "
                                  "wrong.",
                                  Verdict::Ground::kReplacement}))
          << c.what;
    }
  }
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

// The judge's process gives the same verdicts as the rule it runs, for the output's name or, when
// that promises nothing, the input's.
class JudgeProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM); }
  void TearDown() override {
    JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
    JudgeProcess::SetTimeout(kJudgeTimeout);
  }
};

TEST_F(JudgeProcessTest, JudgesInAProcessOfItsOwn) {
  const std::vector<uint8_t> encrypted =
      Cipher(ReadSample("report.pdf"), PhraseKey(1), kPass1, kPass2, true);
  const std::vector<uint8_t> right = Decrypt(encrypted, kRight);
  const std::vector<uint8_t> wrong = Decrypt(encrypted, kOtherLexicon);
  const auto size = static_cast<int64_t>(right.size());

  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(First(right), size),
            Plausible(Verdict::Ground::kPromise));
  const Verdict verdict =
      PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(First(wrong), size);
  EXPECT_EQ(verdict, (Verdict{Verdict::Kind::kMistake,
                              "the result does not look like a PDF document: it lacks the "
                              "signature that every PDF file begins with. The phrase, the lexicon "
                              "or a start index may be wrong.",
                              Verdict::Ground::kPromise}));
  // An output name without a type, or none at all: the input's name decides.
  EXPECT_TRUE(PlausibilityCheck::ForDecryptedResult("out", "report.pdf")
                  ->Judge(First(wrong), size)
                  .IsMistake());
  EXPECT_TRUE(PlausibilityCheck::ForDecryptedResult("", "report.pdf")
                  ->Judge(First(wrong), size)
                  .IsMistake());
  // Names that promise nothing: the bytes alone, which look random.
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("out", "")->Judge(First(wrong), size).ground,
            Verdict::Ground::kRandom);
  // And the file that the result would replace.
  const std::vector<uint8_t> replaced = ReadSample("notes.txt");
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("out.Tv2")
                ->Judge(First(wrong), size, replaced, static_cast<int64_t>(replaced.size()))
                .ground,
            Verdict::Ground::kReplacement);
  EXPECT_EQ(PlausibilityCheck::ForReplacement()
                ->Judge(First(wrong), size, replaced, static_cast<int64_t>(replaced.size()))
                .ground,
            Verdict::Ground::kReplacement);
  EXPECT_EQ(PlausibilityCheck::ForReplacement()->Judge(First(right), size, replaced,
                                                       static_cast<int64_t>(replaced.size())),
            Verdict());

  auto source = PlausibilityCheck::ForEncryptionSource("report.pdf.Tv2");
  EXPECT_EQ(source->SampleBytes(), kPlausibilitySampleBytes);
  EXPECT_TRUE(source->Judge(First(encrypted), size).IsMistake());
}

TEST_F(JudgeProcessTest, OnlyASourceNotNamedAsOursWantsNoSample) {
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("result.Tv2")->SampleBytes(),
            kPlausibilitySampleBytes);
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("", "")->SampleBytes(), kPlausibilitySampleBytes);
  EXPECT_EQ(PlausibilityCheck::ForEncryptionSource("report.pdf")->SampleBytes(), 0U);
  auto check = PlausibilityCheck::ForEncryptionSource("report.pdf");
  EXPECT_EQ(check->Judge(ReadSample("report.pdf"), 1003), Verdict());
  // A replacement of nothing has nothing to go by.
  EXPECT_EQ(PlausibilityCheck::ForReplacement()->Judge(ReadSample("report.pdf"), 1003), Verdict());
}

// A judge that is missing, ends, crashes, hangs or answers nonsense gives a verdict that says so,
// in bounded time, and the next judgement starts a new one.
TEST_F(JudgeProcessTest, AFailingJudgeSaysSoAndIsReplaced) {
  const torvek::testing::TempDir dir;
  const auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  };
  JudgeProcess::SetTimeout(std::chrono::milliseconds(300));
  struct Case {
    std::string program;
    const char* says;
  };
  const Case cases[] = {
      {dir / "missing", "torvek-judge could not be started: No such file or directory"},
      {script("ends", "exit 3"), "torvek-judge ended with status 3"},
      {script("crashes", "kill -SEGV $$"),
       "torvek-judge was ended by signal 11 (Segmentation fault)"},
      {script("hangs", "exec sleep 30"), "torvek-judge gave no answer within 0.3 seconds"},
      {script("lies", "head -c 1 >/dev/null; printf '\\011'; exec sleep 30"),
       "torvek-judge gave an answer that is not one"},
  };
  const std::vector<uint8_t> sample = ReadSample("report.pdf");
  for (const Case& c : cases) {
    JudgeProcess::SetProgram(c.program);
    const Verdict verdict =
        PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(sample, 1003);
    EXPECT_EQ(verdict, (Verdict{Verdict::Kind::kNotJudged, c.says})) << c.program;
  }
  JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(sample, 1003),
            Plausible(Verdict::Ground::kPromise));
}

// The processes that `parent` started, by their /proc entries.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, the last ')' ends it.
    const size_t end = line.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + end + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent &&
        state != 'Z') {
      children.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return children;
}

// The judge answers the programs from a process of its own that is confined before it reads any
// request: a parser that the bytes fool can connect to nothing and run nothing (the process ends,
// the verdict says how, and the next request goes to a process forked anew), and opens, reads or
// writes no file.
TEST_F(JudgeProcessTest, AFooledParserReachesNothing) {
  if (kSanitized) GTEST_SKIP() << "AddressSanitizer's runtime must be the first library loaded";
  const torvek::testing::TempDir dir;
  const std::string made = dir / "made-by-the-parser";
  ::setenv("LD_PRELOAD", TORVEK_FOOLED_PARSER, 1);
  ::setenv("TORVEK_FOOLED_FILE", made.c_str(), 1);
  JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
  const std::string ended = "the judge's confined process was ended by signal 31 (Bad system call)";
  struct Case {
    const char* bytes;
    bool ends;
  };
  const Case cases[] = {
      {"FOOLED:connect", true},
      {"FOOLED:run", true},
      {"FOOLED:write", false},
      {"FOOLED:read", false},
  };
  const std::vector<uint8_t> right = ReadSample("report.pdf");
  for (const Case& c : cases) {
    std::vector<uint8_t> sample = Random(kPlausibilitySampleBytes, 7);
    std::copy(c.bytes, c.bytes + std::strlen(c.bytes), sample.begin());
    const Verdict verdict =
        PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(sample, 100000);
    if (c.ends) {
      EXPECT_EQ(verdict, (Verdict{Verdict::Kind::kNotJudged, ended})) << c.bytes;
    } else {
      // Judged as ever: no file was opened, nor made.
      EXPECT_TRUE(verdict.IsMistake()) << c.bytes << ": " << verdict.text;
    }
    EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")
                  ->Judge(right, static_cast<int64_t>(right.size())),
              Plausible(Verdict::Ground::kPromise))
        << "after " << c.bytes;
  }
  EXPECT_FALSE(std::filesystem::exists(made));
  ::unsetenv("LD_PRELOAD");
  ::unsetenv("TORVEK_FOOLED_FILE");
}

// A confined process that ends while it has no request (killed from outside) answers nothing: the
// next request gets its own verdict from a process forked anew, never a stray one.
TEST_F(JudgeProcessTest, AConfinedProcessEndedWhileIdleIsReplacedSilently) {
  const std::vector<uint8_t> right = ReadSample("report.pdf");
  const auto size = static_cast<int64_t>(right.size());
  const std::vector<uint8_t> wrong = Random(right.size(), 3);
  ASSERT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(right, size),
            Plausible(Verdict::Ground::kPromise));
  const std::vector<pid_t> judges = ChildrenOf(::getpid());
  ASSERT_EQ(judges.size(), 1u);
  const std::vector<pid_t> confined = ChildrenOf(judges[0]);
  ASSERT_EQ(confined.size(), 1u);
  ASSERT_EQ(::kill(confined[0], SIGKILL), 0);
  // Forked anew at once, as the judge learns that the old one ended.
  for (int tries = 0; tries < 500 && ChildrenOf(judges[0]) == confined; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_NE(ChildrenOf(judges[0]), confined);
  EXPECT_TRUE(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(wrong, size).IsMistake());
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(right, size),
            Plausible(Verdict::Ground::kPromise));
  EXPECT_EQ(ChildrenOf(::getpid()), judges);
}

// A check that never gets its sample (the run failed) gives no verdict; one whose verdict is never
// asked for stops the judge rather than wait for it.
TEST_F(JudgeProcessTest, UnaskedVerdictsAreAbandoned) {
  EXPECT_EQ(PlausibilityCheck::ForDecryptedResult("report.pdf")->Result(), Verdict());
  PlausibilityCheck::ForDecryptedResult("report.pdf")->Submit(ReadSample("report.pdf"), 1003);
  EXPECT_EQ(
      PlausibilityCheck::ForDecryptedResult("report.pdf")->Judge(ReadSample("report.pdf"), 1003),
      Plausible(Verdict::Ground::kPromise));
}

TEST(PlausibilityCheckDeathTest, OneSampleOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
  auto check = PlausibilityCheck::ForDecryptedResult("report.pdf");
  const std::vector<uint8_t> sample = ReadSample("report.pdf");
  check->Submit(sample, 1003);
  EXPECT_DEATH(check->Submit(sample, 1003), "!submitted_");
}

}  // namespace
}  // namespace torvek
