// SPDX-License-Identifier: GPL-3.0-or-later
// Tools around lexicon files: describing, checking and creating one, and reporting what a phrase
// takes from one. Readers open the file read-only; only creating writes, and only a new file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exception.h"
#include "base/named_new_file.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/secret_text.h"

namespace torvek {

struct LexiconInfo {
  MetadataValue title;
  MetadataValue author;
  MetadataValue notes;
  int64_t words = 0;                        // distinct values of chunks.word
  int64_t chunks = 0;                       // rows of chunks
  std::optional<std::string> word_index{};  // as WordIndex gives it
  bool seeded = false;                      // marked as made from a seed (kSeededKey)
};
LexiconInfo ReadLexiconInfo(const std::string& lexicon_path);

// Calls `each` with every word of the lexicon that a phrase can reach (text of 0-9 and a-z), in
// byte order, and the number of its chunks as a phrase takes them (rows with an iteration);
// returns how many other words the table holds, which no phrase reaches ('lexicon check' names
// them).
int64_t ForEachLexiconWord(const std::string& lexicon_path,
                           const std::function<void(std::string_view word, int64_t chunks)>& each);

// Whether the lexicon bears the kSeededKey row; false without a table metadata.
bool IsSeeded(LexiconReader& reader);

// The index through which the engine finds a word's chunks, named by its columns as
// "chunks(word, iteration)"; nullopt when the engine reads the whole table for every word of a
// phrase. Any index whose first column is word serves, a UNIQUE constraint's and the primary key's
// too; the engine's own plan for finding a word's rows decides. Needs a table chunks with a column
// word.
std::optional<std::string> WordIndex(LexiconReader& reader);

// Every problem that makes the lexicon unusable, loses key material or makes every key assembly
// read the whole table, one line each, naming the table, word, iteration and key table concerned;
// empty for a sound lexicon. The schema's problems come first (a table that is no ordinary table
// is not looked into further), then missing tables and columns, a missing index on word, and the
// rows' problems in the rows' order by word, iteration and rowid (for a table without rowid, its
// primary key), so the same file always gives the same lines. Errors of the engine (no database
// at all, say) are thrown as by the reader.
std::vector<std::string> CheckLexicon(const std::string& lexicon_path);

// Outside text (a word-list line, a lexicon's word or name) may be megabytes long: messages quote
// only its start, enough to find it by. Cut between UTF-8 characters, never inside one.
inline constexpr size_t kQuotedTextBytes = 40;

// A text shown on one line between double quotes: quotes, backslashes and control bytes escaped.
// A text longer than kQuotedTextBytes is cut there and the quote followed by "...".
std::string QuotedText(std::string_view text);

// A word list with lines that cannot become words: every bad line is counted, the first
// kMaxListedProblems are described one per line ("Word list "%s", line %zu: ..."), so that one
// correction fixes them all. The message is the first of them. A line too long to be read ends
// the reading; it is counted and always described, last.
class EWordListProblems : public Exception {
 public:
  static constexpr size_t kMaxListedProblems = 20;

  EWordListProblems(std::vector<std::string> problems, size_t count, bool read_whole);
  const std::vector<std::string>& Problems() const { return problems_; }
  size_t Count() const { return count_; }
  // False when a line too long to be read stopped the reading; the last problem describes it.
  bool ReadWhole() const { return read_whole_; }

 private:
  std::vector<std::string> problems_;
  size_t count_;
  bool read_whole_;
};

// The bounds of a word list. A list is outside input, and a mistaken one (a device that never
// ends, a binary file, a huge file) must be refused soon and in bounded memory rather than read
// whole. The longest words of ordinary dictionaries have some 30 to 45 letters, and a phrase word
// is typed from memory: 100 leaves room for long compounds. A line may hold blanks around its
// word, but one of more than 1 KiB is no word-list line at all: reading stops there. The largest
// dictionary word lists hold well under a million words; a million at the default shape make a
// lexicon of some 4 GB, in some 48 MB of memory. 64 MiB hold a million words of up to 60 letters,
// and bound what blank or bad lines can make us read.
inline constexpr size_t kMaxWordLength = 100;
inline constexpr size_t kMaxWordListLineBytes = 1024;
inline constexpr size_t kMaxWordListWords = 1'000'000;
inline constexpr int64_t kMaxWordListBytes = int64_t{64} << 20;

// The words of a new lexicon, each made only of 0-9 and a-z, each once.
class WordList {
 public:
  // One word per line; surrounding white space and blank lines are ignored, A-Z lower-cased. Throws
  // EWordListProblems for any other character, for words longer than kMaxWordLength and for
  // repeated words; for a line longer than kMaxWordListLineBytes as soon as it passes the bound,
  // with the problems before it. Throws an Exception for a list without words, and as soon as a
  // list passes kMaxWordListWords words or kMaxWordListBytes bytes.
  static WordList Parse(std::string_view text, const std::string& list_name);
  // Reads the file in blocks, within the same bounds. Throws "Unable to open file "%s": %s" when
  // the file cannot be read.
  static WordList Read(const std::string& path);

  const std::vector<std::string>& Words() const { return words_; }

 private:
  friend class WordListParser;
  std::vector<std::string> words_;
};

// A new lexicon's shape unless its maker chooses another. One table would make the whole cipher
// a single byte substitution, and a word used twice in a phrase would add its one chunk twice:
// 3 chunks of 4 tables give a four-word phrase 12 distinct chunks and 48 tables, at 3 KiB a word
// (a 2,000-word list makes a 6 MiB lexicon).
inline constexpr int32_t kDefaultChunks = 3;
inline constexpr int32_t kDefaultTables = 4;

struct LexiconSettings {
  int32_t chunks = kDefaultChunks;  // per word, numbered 1 to chunks
  int32_t tables = kDefaultTables;  // 256-byte permutation tables per chunk
  std::string title{};
  std::string author{};
  std::string notes{};
  // Without a seed the tables come from the system's random source (getrandom). With one they
  // follow from the seed alone, so anyone who knows it has the key material: for samples and
  // tests only.
  std::optional<uint64_t> seed{};
};

// The metadata row that marks a lexicon made from a seed, so that info and check can tell it;
// a lexicon made otherwise, or by another program, has none, and nothing else could tell.
inline constexpr std::string_view kSeededKey = "Seeded";
inline constexpr std::string_view kSeededValue =
    "Made from a seed: anyone who has the seed and the word list can make its key material again.";

// A new lexicon: tables metadata(key, value) with the rows Title, Author and Notes (and Seeded
// when made from a seed), and chunks(word, iteration, data) with an index on (word, iteration). The
// file appears whole or not at all, and an existing file is never replaced.
class NewLexicon {
 public:
  // Checks the settings and the target, and begins the file beside it, so that a wrong target is
  // told before any work (reading a word list, say): "Unable to create file "%s": %s".
  NewLexicon(const std::string& output_path, const LexiconSettings& settings);
  // Writes the words and links the file in as the target. Once only, also after a failure: a
  // second writing would make a file of key material under the temporary name and leave it there.
  void Write(const WordList& words);

 private:
  LexiconSettings settings_;
  NamedNewFile file_;
  bool written_ = false;
};

// NewLexicon(output_path, settings).Write(words).
void CreateLexicon(const std::string& output_path, const WordList& words,
                   const LexiconSettings& settings);

// What `AssembleKey` does with a phrase, occurrence by occurrence, without any key byte.
struct KeyReportLine {
  SecretText word;
  int64_t occurrence = 0;
  int32_t chunk_count = 0;
  int32_t iteration = 0;  // 0 when the lexicon has no chunk of the word
  bool found = false;     // the lexicon has a row with that iteration
  int64_t bytes = 0;      // added to the key stream
};
struct KeyReport {
  std::vector<KeyReportLine> lines;
  int64_t key_bytes = 0;
  int64_t tables = 0;  // whole 256-byte tables; fewer trailing bytes are never used
};
// Follows AssembleKey step by step (same words, counts, iterations and chunk lookups), so the
// figures are those of the key stream a run would use.
KeyReport ReportKey(std::string_view phrase, const std::string& lexicon_path);

}  // namespace torvek
