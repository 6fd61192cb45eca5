// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli judges what it decrypts against what the result's name promises (or the input's
// name, where the result's promises nothing) and refuses a result that looks wrong: nothing is
// written, unless --keep-anyway keeps it. What it encrypts is judged against its .Tv2 name before
// the phrase is asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/exception.h"
#include "cli_runner.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliTest;
using testing::ReadFile;
using testing::Result;

constexpr char kCheck[] = "The phrase, the lexicon or a start index may be wrong.";
constexpr char kKeep[] = "To keep such a result anyway, add --keep-anyway.";

std::string Sample(const std::string& name) {
  return ReadFile(std::string(TORVEK_JUDGE_SAMPLES) + "/" + name);
}

class CliPlausibility : public CliTest {
 protected:
  // A sample file of a known type, encrypted as `as`.Tv2 with the phrase "apple pie" and start
  // indices 1, 2; the original is gone, as after a real encryption.
  void Encrypt(const std::string& sample, const std::string& as) {
    testing::WriteFile(dir_ / as, Sample(sample));
    const Result r = Cli(
        dir_, {"encrypt", "-q", "-f", "-l", "words.TLex", "-1", "1", "-2", "2", as}, "apple pie");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
    fs::remove(dir_ / as);
  }
  Result Decrypt(std::vector<std::string> options, const std::string& sealed, const char* phrase,
                 const char* pass1 = "1", const char* pass2 = "2") {
    std::vector<std::string> args = {"decrypt", "-q", "-l", "words.TLex", "-1", pass1, "-2", pass2};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(sealed);
    return Cli(dir_, args, phrase);
  }
};

// One sample of each class of type, decrypted right and with each mistake a user makes, into its
// natural name, into a name without a type, and to standard output.
TEST_F(CliPlausibility, RightKeysAreSilentAndEveryMistakeIsRefused) {
  struct Kind {
    const char* file;
    const char* description;  // as the refusal names what the name promised
  };
  const Kind kinds[] = {
      {"notes.txt", "a plain text document"},                     // text
      {"notes.txt.gz", "a Gzip archive"},                         // compressed
      {"picture.png", "a PNG image"},                             // pictures
      {"report.pdf", "a PDF document"},                           // documents
      {"tiny.o", "object code"},                                  // other
      {"messages.mo", "translated messages (machine-readable)"},  // a name of several types
  };
  struct Mistake {
    const char* label;
    const char* phrase;
    const char* pass1;
    const char* pass2;
  };
  const Mistake mistakes[] = {
      {"a word too many", "apple pie t", "1", "2"},
      {"the words swapped", "pie apple", "1", "2"},
      {"pass 1 off by one", "apple pie", "2", "2"},
      {"pass 2 off by one", "apple pie", "1", "3"},
  };
  for (const Kind& s : kinds) {
    const std::string sealed = std::string(s.file) + ".Tv2";
    Encrypt(s.file, s.file);
    const Result right = Decrypt({}, sealed, "apple pie");
    EXPECT_EQ(right.status, 0) << s.file << ": " << right.err;
    EXPECT_EQ(right.err, "") << s.file;
    EXPECT_EQ(ReadFile(dir_ / s.file), Sample(s.file)) << s.file;
    fs::remove(dir_ / s.file);
    for (const Mistake& m : mistakes) {
      SCOPED_TRACE(std::string(s.file) + ", " + m.label);
      const testing::DirectorySnapshot before = testing::Contents(dir_);
      const Result r = Decrypt({}, sealed, m.phrase, m.pass1, m.pass2);
      EXPECT_EQ(r.status, 1);
      const std::string expected = std::string("torvek-cli: \"") + s.file +
                                   "\" was not written: the result does not look like " +
                                   s.description + ": ";
      EXPECT_TRUE(r.err.starts_with(expected)) << r.err;
      EXPECT_TRUE(r.err.ends_with(std::string(kCheck) + " " + kKeep + "\n")) << r.err;
      // A name that promises nothing: the input's name without .Tv2 does.
      const Result typeless = Decrypt({"-o", "result"}, sealed, m.phrase, m.pass1, m.pass2);
      EXPECT_EQ(typeless.status, 1);
      EXPECT_TRUE(typeless.err.starts_with("torvek-cli: \"result\" was not written: ")) << r.err;
      const Result out = Decrypt({"-o", "-"}, sealed, m.phrase, m.pass1, m.pass2);
      EXPECT_EQ(out.status, 1);
      EXPECT_EQ(out.out, "");
      EXPECT_TRUE(out.err.starts_with("torvek-cli: The result of \"" + sealed +
                                      "\" was not written to standard output: "))
          << out.err;
      EXPECT_EQ(testing::Contents(dir_), before) << "nothing written, nothing left behind";
    }
    fs::remove(dir_ / sealed);
  }
}

// `test` tells of each input whether the phrase opens it, one prompt for all, and writes nothing
// anywhere (here no temporary file could even be made); its status is 0 only when the phrase opens
// every input.
TEST_F(CliPlausibility, TestTellsWhetherThePhraseOpensEachInput) {
  Encrypt("report.pdf", "report.pdf");
  Encrypt("notes.txt", "NOTES");
  Encrypt("notes.txt", "bundle.p12");
  testing::WriteFile(dir_ / "short", "too short");
  ASSERT_EQ(
      Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-1", "1", "-2", "2", "short"}, "apple pie")
          .status,
      0);
  const std::vector<std::string> all = {"report.pdf.Tv2", "NOTES.Tv2", "bundle.p12.Tv2",
                                        "short.Tv2"};
  const auto test = [&](const char* phrase, const char* pass1, std::vector<std::string> inputs) {
    std::vector<std::string> args = {"test", "-q", "-l", "words.TLex", "-1", pass1, "-2", "2"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return Cli(dir_, args, phrase, "", {"TMPDIR=" + source_});
  };
  const testing::DirectorySnapshot before = testing::Contents(dir_);
  const Result right = test("apple pie", "1", all);
  EXPECT_EQ(right.status, 1);  // two of them cannot be told
  EXPECT_EQ(right.err, "");
  EXPECT_EQ(right.out,
            "report.pdf.Tv2: the phrase opens it: the result is what its name promises.\n"
            "NOTES.Tv2: the phrase opens it, as far as can be told: its name promises nothing, and "
            "the result does not look random.\n"
            "bundle.p12.Tv2: cannot be told: its name promises contents that look random (an "
            "encrypted file, a key), as a wrong key's result does.\n"
            "short.Tv2: cannot be told: 9 bytes are too few to tell a right result from a wrong "
            "key's.\n");
  const Result opened = test("apple pie", "1", {"report.pdf.Tv2", "NOTES.Tv2"});
  EXPECT_EQ(opened.status, 0) << opened.err;
  struct Mistake {
    const char* label;
    const char* phrase;
    const char* pass1;
  };
  for (const Mistake& m : {Mistake{"a word too many", "apple pie t", "1"},
                           Mistake{"the words swapped", "pie apple", "1"},
                           Mistake{"pass 1 off by one", "apple pie", "2"}}) {
    SCOPED_TRACE(m.label);
    const Result wrong = test(m.phrase, m.pass1, {"report.pdf.Tv2", "NOTES.Tv2"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(wrong.out.starts_with(
        "report.pdf.Tv2: the phrase does not open it: the result does not look like a PDF "
        "document: "))
        << wrong.out;
    EXPECT_NE(wrong.out.find("\nNOTES.Tv2: the phrase does not open it: the result does not look "
                             "like a file of any kind: its bytes look random."),
              std::string::npos)
        << wrong.out;
  }
  EXPECT_EQ(testing::Contents(dir_), before) << "nothing written, nothing left behind";
}

// A name that promises no type is judged by the result's bytes: the right key is silent, a wrong
// one refused.
TEST_F(CliPlausibility, NamesThatPromiseNothingAreJudgedByTheirBytes) {
  for (const char* name : {"report.bin", "report", "sshd_config.conf"}) {
    Encrypt("report.pdf", name);
    const Result wrong = Decrypt({}, std::string(name) + ".Tv2", "pie apple");
    EXPECT_EQ(wrong.status, 1) << name;
    EXPECT_EQ(wrong.err, std::string("torvek-cli: \"") + name +
                             "\" was not written: the result does not look like a file of any "
                             "kind: its bytes look random. " +
                             kCheck + " " + kKeep + "\n");
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    const Result right = Decrypt({}, std::string(name) + ".Tv2", "apple pie");
    EXPECT_EQ(right.status, 0) << name << ": " << right.err;
    EXPECT_EQ(ReadFile(dir_ / name), Sample("report.pdf")) << name;
  }
}

// With -f, the good file that a result would replace is evidence whatever the names say: random
// bytes never replace a file that does not look random, unless the user keeps them.
TEST_F(CliPlausibility, TheFileBeingReplacedIsEvidence) {
  const std::string refusal =
      "torvek-cli: \"%s\" was not replaced: the result's bytes look random and those of the file "
      "it would replace do not. " +
      std::string(kCheck) + " To replace it anyway, add --keep-anyway.\n";
  // Names that promise random contents: only the file being replaced can tell.
  for (const char* name : {"notes.Tv2", "message.gpg"}) {
    SCOPED_TRACE(name);
    Encrypt("notes.txt", name);
    testing::WriteFile(dir_ / name, "the good copy\n");
    const Result refused = Decrypt({"-f"}, std::string(name) + ".Tv2", "pie apple");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, Format(refusal.c_str(), name));
    EXPECT_EQ(ReadFile(dir_ / name), "the good copy\n") << "nothing replaced";
    const Result kept = Decrypt({"-f", "--keep-anyway"}, std::string(name) + ".Tv2", "pie apple");
    EXPECT_EQ(kept.status, 0);
    EXPECT_NE(ReadFile(dir_ / name), "the good copy\n");
    // The right key replaces it as asked.
    const Result right = Decrypt({"-f"}, std::string(name) + ".Tv2", "apple pie");
    EXPECT_EQ(right.status, 0) << right.err;
    EXPECT_EQ(ReadFile(dir_ / name), Sample("notes.txt"));
  }
}

// A judge that cannot judge lets nothing through: the result is refused as not checked, unless
// the user keeps it.
TEST_F(CliPlausibility, AJudgeThatCannotJudgeFailsClosed) {
  Encrypt("report.pdf", "report.pdf");
  // Without the shared MIME database no name can be read.
  const std::vector<std::string> no_judge = {"XDG_DATA_DIRS=" + (dir_ / "nowhere"),
                                             "XDG_DATA_HOME=" + (dir_ / "nowhere")};
  const Result refused =
      Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "-1", "1", "-2", "2", "report.pdf.Tv2"},
          "apple pie", "", no_judge);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "torvek-cli: \"report.pdf\" was not written: the result could not be checked (the "
            "shared MIME database cannot be read). To keep a result that cannot be checked, add "
            "--keep-anyway.\n");
  EXPECT_FALSE(fs::exists(dir_ / "report.pdf"));
  const Result kept = Cli(dir_,
                          {"decrypt", "-q", "--keep-anyway", "-l", "words.TLex", "-1", "1", "-2",
                           "2", "report.pdf.Tv2"},
                          "apple pie", "", no_judge);
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err,
            "torvek-cli: warning: the result could not be checked (the shared MIME database "
            "cannot be read). It was kept (--keep-anyway).\n");
  EXPECT_EQ(ReadFile(dir_ / "report.pdf"), Sample("report.pdf"));
}

// The one option that keeps such a result: written, with the warning; --strict changes nothing of
// that, and a right key goes through either way.
TEST_F(CliPlausibility, KeepAnywayKeepsAResultThatLooksWrong) {
  Encrypt("report.pdf", "report.pdf");
  testing::WriteFile(dir_ / "report.pdf", "the good copy");
  const Result refused = Decrypt({"-f"}, "report.pdf.Tv2", "apple pie", "1", "3");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(ReadFile(dir_ / "report.pdf"), "the good copy") << "nothing replaced";
  const Result kept = Decrypt({"-f", "--keep-anyway"}, "report.pdf.Tv2", "apple pie", "1", "3");
  EXPECT_EQ(kept.status, 0);
  EXPECT_EQ(kept.err,
            "torvek-cli: warning: the result does not look like a PDF document: it lacks the "
            "signature that every PDF file begins with. " +
                std::string(kCheck) + " It was kept (--keep-anyway).\n");
  EXPECT_NE(ReadFile(dir_ / "report.pdf"), "the good copy");
  const Result right = Decrypt({"-f", "--strict"}, "report.pdf.Tv2", "apple pie");
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(ReadFile(dir_ / "report.pdf"), Sample("report.pdf"));
  // The option is decrypting's own.
  EXPECT_EQ(Cli(dir_, {"encrypt", "--keep-anyway", "-l", "words.TLex", "x"}, "apple").status, 2);
}

// Of several inputs, each refused one is told by name and the others are written.
TEST_F(CliPlausibility, WithSeveralInputsEachRefusalNamesItsOwnAndTheOthersGoOn) {
  Encrypt("report.pdf", "report.pdf");
  Encrypt("notes.txt", "notes.txt");
  Encrypt("report.pdf", "report.bin");
  const Result r =
      Decrypt({}, "report.pdf.Tv2", "pie apple");  // first: one input, to compare the wording
  ASSERT_EQ(r.status, 1);
  const Result several = Cli(dir_,
                             {"decrypt", "-q", "-l", "words.TLex", "-1", "1", "-2", "2",
                              "report.pdf.Tv2", "report.bin.Tv2", "notes.txt.Tv2"},
                             "pie apple");
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.err.find("torvek-cli: \"report.pdf\" was not written: "), 0U) << several.err;
  EXPECT_NE(several.err.find("\ntorvek-cli: \"notes.txt\" was not written: "), std::string::npos)
      << several.err;
  EXPECT_NE(several.err.find("\ntorvek-cli: \"report.bin\" was not written: "), std::string::npos)
      << several.err;
  EXPECT_FALSE(fs::exists(dir_ / "report.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "notes.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "report.bin"));
}

// A source that looks encrypted already is told before the phrase is asked for: here the phrase
// gives no key, and the warning still comes first.
TEST_F(CliPlausibility, EncryptingWhatLooksEncryptedAlreadyIsToldBeforeThePhrase) {
  Encrypt("report.pdf", "report.pdf");
  const std::string told =
      "torvek-cli: warning: \"report.pdf.Tv2\" looks encrypted already: its bytes look random "
      "and its name ends in .Tv2. Decrypting may have been meant.\n";
  const Result again = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.pdf.Tv2"}, "...");
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(again.err.starts_with(told + "torvek-cli: Mnemonic produced no key data.\n"))
      << again.err;
  const Result written =
      Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.pdf.Tv2"}, "apple pie");
  EXPECT_EQ(written.status, 0);
  EXPECT_EQ(written.err, told);
  EXPECT_TRUE(fs::exists(dir_ / "report.pdf.Tv2.Tv2"));
  // --strict refuses it, before the phrase too: nothing is asked and nothing written.
  const Result strict =
      Cli(dir_, {"encrypt", "--strict", "-q", "-f", "-l", "words.TLex", "report.pdf.Tv2"}, "...");
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err,
            "torvek-cli: \"report.pdf.Tv2\" looks encrypted already: its bytes look random and its "
            "name ends in .Tv2. Decrypting may have been meant. Nothing was written (--strict).\n");
  // A .Tv2 that holds text is somebody's notes, not an encrypted file.
  testing::WriteFile(dir_ / "notes.Tv2", std::string(5000, 'a'));
  const Result notes = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "notes.Tv2"}, "apple pie");
  EXPECT_EQ(notes.status, 0);
  EXPECT_EQ(notes.err, "");
}

}  // namespace
}  // namespace torvek
