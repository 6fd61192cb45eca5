// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing torvek-cli prints, in any outcome of any command, carries the phrase, a word of it or a
// piece of the key stream.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "lexicon/key_assembly.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::Cli;
using testing::CliTest;
using testing::Result;

class CliSecrets : public CliTest {
 protected:
  // What must never be printed for a phrase: the phrase, its words of five bytes or more in the
  // case typed and in lower case (shorter ones turn up by chance in binary output), and every
  // 16-byte piece of its key stream, raw or in hex.
  std::vector<std::string> Secrets(const std::string& phrase, bool words_allowed) {
    std::vector<std::string> secrets{phrase};
    if (!words_allowed) {
      std::string word;
      for (const char c : phrase + " ") {
        if (std::isalnum(static_cast<unsigned char>(c))) {
          word += c;
          continue;
        }
        if (word.size() >= 5) {
          secrets.push_back(word);
          for (char& w : word) w = static_cast<char>(std::tolower(static_cast<unsigned char>(w)));
          secrets.push_back(word);
        }
        word.clear();
      }
    }
    const ByteBuffer key = AssembleKey(phrase, lexicon_);
    const std::string_view bytes(reinterpret_cast<const char*>(key.Data()),
                                 static_cast<size_t>(key.Size()));
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16) {
      const std::string_view piece = bytes.substr(at, 16);
      secrets.emplace_back(piece);
      std::string hex = testing::Hex(std::string(piece));
      secrets.push_back(hex);
      for (char& h : hex) h = static_cast<char>(std::toupper(static_cast<unsigned char>(h)));
      secrets.push_back(hex);
    }
    return secrets;
  }
};

TEST_F(CliSecrets, NoOutcomeOfAnyCommandPrintsThePhraseItsWordsOrTheKey) {
  ::mkdir((dir_ / "folder").c_str(), 0755);
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  testing::WriteFile(dir_ / "taken.Tv2", "keep me");
  testing::WriteFile(dir_ / "phrase.txt", "Apple PIE route66 Applesauce\n");
  testing::WriteFile(dir_ / "words.txt", "apple\npie\n");
  struct Case {
    std::vector<std::string> args;
    std::string phrase;  // through TORVEK_PHRASE, unless a phrase file names it
    std::string input = "";
    bool locked = false;
  };
  const std::string phrase = "Apple PIE route66 Applesauce";
  const Case kCases[] = {
      {{"encrypt", "-l", "words.TLex", "report.bin"}, phrase},
      {{"encrypt", "-f", "-l", "words.TLex", "-o", "-", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "-o", "-", "-"}, phrase, "plain text from a pipe"},
      {{"decrypt", "-f", "-l", "words.TLex", "-o", "back", "report.bin.Tv2"}, phrase},
      {{"decrypt", "-l", "words.TLex", "-o", "-", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "--phrase-file", "phrase.txt", "-o", "-", "report.bin"},
       phrase},
      {{"encrypt", "-l", "words.TLex", "report.bin"}, "Shorter short"},
      {{"encrypt", "-l", "words.TLex", "report.bin"}, "Bentwood bent"},
      {{"encrypt", "-l", "words.TLex", "report.bin"}, "Nothing matches these"},
      {{"encrypt", "-l", "words.TLex", "gone.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "folder"}, phrase},
      {{"encrypt", "-l", "words.TLex", "-o", "taken.Tv2", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "-o", "missing/out", "report.bin"}, phrase},
      {{"encrypt", "-l", "folder", "report.bin"}, phrase},
      {{"encrypt", "-l", "fifo", "report.bin"}, phrase},
      {{"encrypt", "-l", "nowhere.TLex", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "report.bin"}, phrase, "", true},
      {{"decrypt", "-l", "words.TLex", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "-1", "12a", "report.bin"}, phrase},
      {{"encrypt", "--colour", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "--phrase-fd", "9", "report.bin"}, phrase},
      {{"encrypt", "-l", "words.TLex", "--phrase-file", "-", "-"}, phrase},
      {{"lexicon", "info", "words.TLex"}, phrase},
      {{"lexicon", "check", "words.TLex"}, phrase},
      {{"lexicon", "create", "new.TLex", "-w", "words.txt"}, phrase},
      {{"--help"}, phrase},
      {{"--version"}, phrase},
      {{"key", "-l", "words.TLex"}, phrase},
      {{"key", "-l", "words.TLex"}, phrase, "", true},
      {{"key", "-l", "fifo"}, phrase},
  };
  Result encrypted = Cli(dir_, {"encrypt", "-l", "words.TLex", "report.bin"}, phrase.c_str());
  ASSERT_EQ(encrypted.status, 0) << encrypted.err;
  for (const Case& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label + "with \"" + c.phrase + "\"");
    std::optional<testing::ExclusiveLock> lock;
    if (c.locked) lock.emplace(lexicon_);
    const Result r = Cli(dir_, c.args, c.phrase.c_str(), c.input);
    lock.reset();
    // The key report lists the words it found; that is what it is asked for.
    const bool words_allowed = c.args[0] == "key";
    for (const std::string& secret : Secrets(c.phrase, words_allowed)) {
      EXPECT_EQ(r.out.find(secret), std::string::npos) << "standard output holds a secret";
      EXPECT_EQ(r.err.find(secret), std::string::npos) << "standard error holds a secret";
    }
  }
}

}  // namespace
}  // namespace torvek
