// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a new lexicon of random permutation tables from a word list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <numeric>
#include <utility>

#include "base/byte_buffer.h"
#include "base/check.h"
#include "base/exception.h"
#include "base/file_descriptor.h"
#include "base/file_error.h"
#include "base/named_new_file.h"
#include "lexicon/database_error.h"
#include "lexicon/lexicon_tools.h"
#include "lexicon/permutation_source.h"
#include "lexicon/sql_statement.h"
#include "lexicon/sqlite_connection.h"
#include "lexicon/word_rule.h"

namespace torvek {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\v\f";

std::string_view Trimmed(std::string_view line) {
  const size_t first = line.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(kWhiteSpace) - first + 1);
}

const LexiconSettings& CheckedSettings(const LexiconSettings& settings) {
  if (settings.chunks < 1 || settings.tables < 1) {
    throw Exception("A lexicon needs at least one chunk per word and one table per chunk.");
  }
  // Readers refuse larger values.
  if (settings.tables > kMaxLexiconValueBytes / 256) {
    throw Exception(Format("A chunk holds at most %d tables.", kMaxLexiconValueBytes / 256));
  }
  return settings;
}

// The engine writes the database straight into the new file, so memory holds no more than its page
// cache whatever the size: the whole database in memory took twice the file's size (2.1 GB for
// 250,000 words at the defaults).
void WriteLexicon(const std::string& database_path, const WordList& words,
                  const LexiconSettings& settings) {
  SqliteConnection connection;
  connection.SetDatabaseName(database_path);
  connection.OpenForWriting();
  // Nobody else sees the file before it is complete, and a failure throws it away whole: a journal
  // would only write everything twice, and syncs would wait for the disk at every step. The one
  // flush that counts comes when the file is linked in.
  connection.ExecuteDirect("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  connection.ExecuteDirect("BEGIN");
  connection.ExecuteDirect(
      "CREATE TABLE metadata(key TEXT, value TEXT);"
      "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB);");
  {
    SqlStatement metadata(connection, "INSERT INTO metadata(key, value) VALUES (?1, ?2)");
    for (const auto& [key, value] :
         {std::pair<std::string_view, const std::string&>{"Title", settings.title},
          {"Author", settings.author},
          {"Notes", settings.notes}}) {
      metadata.BindText(1, key);
      metadata.BindText(2, value);
      metadata.Run();
    }
    if (settings.seed) {
      metadata.BindText(1, kSeededKey);
      metadata.BindText(2, kSeededValue);
      metadata.Run();
    }
    SqlStatement chunk(connection, "INSERT INTO chunks(word, iteration, data) VALUES (?1, ?2, ?3)");
    ByteBuffer tables(/*wipe_on_free=*/true);
    tables.SetSize(int64_t{settings.tables} * 256);
    const std::span<uint8_t> data(tables.Data(), static_cast<size_t>(tables.Size()));
    PermutationSource source(settings.seed);
    for (const std::string& word : words.Words()) {
      chunk.BindText(1, word);
      for (int32_t iteration = 1; iteration <= settings.chunks; ++iteration) {
        source.Fill(data);
        chunk.BindInt64(2, iteration);
        chunk.BindBlob(3, data);
        chunk.Run();
      }
    }
  }
  // Built after the rows, which is quicker than keeping it up to date row by row.
  connection.ExecuteDirect("CREATE INDEX chunks_word_iteration ON chunks(word, iteration)");
  connection.ExecuteDirect("COMMIT");
  connection.Close();
}

// What the engine's failure means for the file being made: memory or the disk ran out, or the
// engine's own words.
[[noreturn]] void RaiseWriteFailure(const EEngineError& error, const std::string& path) {
  if (error.Code() == SQLITE_IOERR_NOMEM || (error.Code() & 0xff) == SQLITE_NOMEM) {
    throw EOutOfMemory();
  }
  // A full disk is no system error to the engine, which then has no number to give.
  if ((error.Code() & 0xff) == SQLITE_FULL) {
    throw StreamWriteError(path, error.SystemError() != 0 ? error.SystemError() : ENOSPC);
  }
  if ((error.Code() & 0xff) == SQLITE_IOERR) {
    throw StreamWriteError(path, error.SystemError() != 0 ? error.SystemError() : EIO);
  }
  throw error;
}

}  // namespace

EWordListProblems::EWordListProblems(std::vector<std::string> problems, size_t count,
                                     bool read_whole)
    : Exception(problems.empty() ? std::string() : problems.front()),
      problems_(std::move(problems)),
      count_(count),
      read_whole_(read_whole) {}

// Takes a word list block by block, line by line, and keeps no more of a line than a line may
// hold: whatever the source, memory stays within the bounds of lexicon_tools.h. Repeats are found
// by sorting once the words are in, which keeps each word once: with a hash table of the words
// beside them, creating a lexicon of a million words took 112 MB instead of 48 MB.
class WordListParser {
 public:
  explicit WordListParser(const std::string& list_name) : name_(list_name) {}

  void Feed(std::string_view bytes) {
    bytes_ += static_cast<int64_t>(bytes.size());
    if (bytes_ > kMaxWordListBytes) {
      throw Exception(
          Format("Word list \"%s\" is larger than %lld MiB, more than any word list "
                 "needs; it was read no further.",
                 name_.c_str(), static_cast<long long>(kMaxWordListBytes >> 20)));
    }
    while (!bytes.empty()) {
      const size_t end = std::min(bytes.find('\n'), bytes.size());
      if (line_.size() + end > kMaxWordListLineBytes) RefuseLongLine(bytes.substr(0, end));
      line_.append(bytes.substr(0, end));
      if (end == bytes.size()) return;
      EndLine();
      bytes.remove_prefix(end + 1);
    }
  }

  WordList Finish() {
    if (!line_.empty()) EndLine();
    AddRepeats();
    if (problem_count_ > 0) throw Problems(/*read_whole=*/true);
    if (list_.words_.empty()) {
      throw Exception(Format("Word list \"%s\" holds no word.", name_.c_str()));
    }
    return std::move(list_);
  }

 private:
  struct LineProblem {
    size_t line;
    std::string text;
  };

  // Bad lines are found in line order, so the first listed are the first kept.
  void Problem(std::string text) {
    if (++problem_count_ <= EWordListProblems::kMaxListedProblems) {
      problems_.push_back({line_number_, std::move(text)});
    }
  }

  void EndLine() {
    const std::string_view line = Trimmed(line_);
    if (line.size() > kMaxWordLength) {
      Problem(Format("Word list \"%s\", line %zu: %s is %zu bytes long; a word has at most %zu.",
                     name_.c_str(), line_number_, QuotedText(line).c_str(), line.size(),
                     kMaxWordLength));
    } else if (!line.empty()) {
      AddWord(line);
    }
    line_.clear();
    ++line_number_;
  }

  void AddWord(std::string_view line) {
    std::string word(line);
    for (char& c : word) c = FoldCase(c);
    if (!IsWord(word)) {
      Problem(
          Format("Word list \"%s\", line %zu: %s holds characters other than a-z and "
                 "0-9, so no phrase could reach it.",
                 name_.c_str(), line_number_, QuotedText(line).c_str()));
      return;
    }
    if (list_.words_.size() == kMaxWordListWords) {
      throw Exception(
          Format("Word list \"%s\" holds more than %zu words, the most a lexicon may "
                 "have; it was read no further.",
                 name_.c_str(), kMaxWordListWords));
    }
    list_.words_.push_back(std::move(word));
    word_lines_.push_back(static_cast<uint32_t>(line_number_));
  }

  // Every word after its first occurrence is a bad line, merged in line order with the others.
  void AddRepeats() {
    const std::vector<std::string>& words = list_.words_;
    std::vector<uint32_t> order(words.size());
    std::iota(order.begin(), order.end(), uint32_t{0});
    // Stable, so that the first of equal words is the first occurrence.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return words[a] < words[b]; });
    std::vector<std::pair<size_t, uint32_t>> repeats;  // line and the first occurrence
    for (size_t i = 1, first = 0; i < order.size(); ++i) {
      if (words[order[i]] != words[order[first]]) {
        first = i;
      } else {
        repeats.emplace_back(word_lines_[order[i]], order[first]);
      }
    }
    if (repeats.empty()) return;
    std::sort(repeats.begin(), repeats.end());
    problem_count_ += repeats.size();
    repeats.resize(std::min(repeats.size(), EWordListProblems::kMaxListedProblems));
    std::vector<LineProblem> merged;
    auto next = problems_.begin();
    for (const auto& [line, first] : repeats) {
      for (; next != problems_.end() && next->line < line; ++next) merged.push_back(*next);
      merged.push_back(
          {line, Format("Word list \"%s\", line %zu: %s repeats line %zu.", name_.c_str(), line,
                        QuotedText(words[first]).c_str(), size_t{word_lines_[first]})});
    }
    merged.insert(merged.end(), next, problems_.end());
    merged.resize(std::min(merged.size(), EWordListProblems::kMaxListedProblems));
    problems_ = std::move(merged);
  }

  EWordListProblems Problems(bool read_whole) {
    std::vector<std::string> texts;
    for (LineProblem& problem : problems_) texts.push_back(std::move(problem.text));
    return EWordListProblems(std::move(texts), problem_count_, read_whole);
  }

  // Told with what was found before it; the rest of the line, which may never end, is not read.
  [[noreturn]] void RefuseLongLine(std::string_view more) {
    // Enough to quote from its first non-blank byte, wherever in the line's bound that is.
    std::string start = line_;
    start.append(more.substr(0, kMaxWordListLineBytes - line_.size() + kQuotedTextBytes + 1));
    const size_t first = start.find_first_not_of(kWhiteSpace);
    const std::string_view shown =
        std::string_view(start).substr(first == std::string::npos ? 0 : first);
    AddRepeats();
    // Listed even after the first kMaxListedProblems: it tells why the count is not of all lines.
    ++problem_count_;
    problems_.push_back(
        {line_number_,
         Format("Word list \"%s\", line %zu: %s goes on for more than %zu bytes, "
                "which no word needs; the list was read no further.",
                name_.c_str(), line_number_, QuotedText(shown).c_str(), kMaxWordListLineBytes)});
    throw Problems(/*read_whole=*/false);
  }

  const std::string& name_;
  WordList list_;
  // The line of each word of list_. A list has fewer lines than bytes, and fewer words than lines.
  static_assert(kMaxWordListBytes < UINT32_MAX && kMaxWordListWords < UINT32_MAX);
  std::vector<uint32_t> word_lines_;
  std::vector<LineProblem> problems_;
  size_t problem_count_ = 0;
  size_t line_number_ = 1;
  std::string line_;  // the current line so far, at most kMaxWordListLineBytes
  int64_t bytes_ = 0;
};

WordList WordList::Parse(std::string_view text, const std::string& list_name) {
  WordListParser parser(list_name);
  parser.Feed(text);
  return parser.Finish();
}

WordList WordList::Read(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) throw OpenFileError(path, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) throw OpenFileError(path, errno);
  if (S_ISDIR(info.st_mode)) throw OpenFileError(path, EISDIR);
  WordListParser parser(path);
  char block[65536];
  for (;;) {
    const ssize_t got = ReadRetrying(fd.Get(), block, sizeof block);
    if (got < 0) throw OpenFileError(path, errno);
    if (got == 0) return parser.Finish();
    parser.Feed(std::string_view(block, static_cast<size_t>(got)));
  }
}

NewLexicon::NewLexicon(const std::string& output_path, const LexiconSettings& settings)
    // Private to its maker, as a key file should be.
    : settings_(CheckedSettings(settings)), file_(output_path, 0600) {}

void NewLexicon::Write(const WordList& words) {
  TORVEK_CHECK(!written_);
  written_ = true;
  try {
    WriteLexicon(file_.WorkingPath(), words, settings_);
  } catch (const EEngineError& error) {
    RaiseWriteFailure(error, file_.TargetPath());
  }
  file_.Commit();
}

void CreateLexicon(const std::string& output_path, const WordList& words,
                   const LexiconSettings& settings) {
  NewLexicon(output_path, settings).Write(words);
}

}  // namespace torvek
