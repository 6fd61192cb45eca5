// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a new lexicon of random permutation tables from a word list.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <utility>

#include "base/byte_buffer.h"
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

std::string ReadWholeFile(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) throw OpenFileError(path, errno);
  std::string text;
  struct stat info {};
  int error = ::fstat(fd.Get(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
  char block[65536];
  while (error == 0) {
    const ssize_t got = ReadRetrying(fd.Get(), block, sizeof block);
    if (got < 0) error = errno;
    if (got <= 0) break;
    text.append(block, static_cast<size_t>(got));
  }
  if (error != 0) throw OpenFileError(path, error);
  return text;
}

void CheckSettings(const LexiconSettings& settings) {
  if (settings.chunks < 1 || settings.tables < 1) {
    throw Exception("A lexicon needs at least one chunk per word and one table per chunk.");
  }
  // Readers refuse larger values.
  if (settings.tables > kMaxLexiconValueBytes / 256) {
    throw Exception(Format("A chunk holds at most %d tables.", kMaxLexiconValueBytes / 256));
  }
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

EWordListProblems::EWordListProblems(std::vector<std::string> problems, size_t count)
    : Exception(problems.empty() ? std::string() : problems.front()),
      problems_(std::move(problems)),
      count_(count) {}

WordList WordList::Parse(std::string_view text, const std::string& list_name) {
  WordList list;
  std::map<std::string, size_t> first_lines;
  std::vector<std::string> problems;
  size_t problem_count = 0;
  auto problem = [&](std::string description) {
    if (++problem_count <= EWordListProblems::kMaxListedProblems) {
      problems.push_back(std::move(description));
    }
  };
  size_t line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = Trimmed(text.substr(start, end - start));
    start = end + 1;
    ++line_number;
    if (line.empty()) continue;
    std::string word(line);
    for (char& c : word) c = FoldCase(c);
    if (!IsWord(word)) {
      problem(
          Format("Word list \"%s\", line %zu: %s holds characters other than a-z and "
                 "0-9, so no phrase could reach it.",
                 list_name.c_str(), line_number, QuotedText(line).c_str()));
      continue;
    }
    const auto [first, inserted] = first_lines.emplace(word, line_number);
    if (!inserted) {
      problem(Format("Word list \"%s\", line %zu: %s repeats line %zu.", list_name.c_str(),
                     line_number, QuotedText(word).c_str(), first->second));
      continue;
    }
    list.words_.push_back(std::move(word));
  }
  if (problem_count > 0) throw EWordListProblems(std::move(problems), problem_count);
  if (list.words_.empty()) {
    throw Exception(Format("Word list \"%s\" holds no word.", list_name.c_str()));
  }
  return list;
}

WordList WordList::Read(const std::string& path) { return Parse(ReadWholeFile(path), path); }

void CreateLexicon(const std::string& output_path, const WordList& words,
                   const LexiconSettings& settings) {
  CheckSettings(settings);
  // Private to its maker, as a key file should be.
  NamedNewFile file(output_path, 0600);
  try {
    WriteLexicon(file.WorkingPath(), words, settings);
  } catch (const EEngineError& error) {
    RaiseWriteFailure(error, output_path);
  }
  file.Commit();
}

}  // namespace torvek
