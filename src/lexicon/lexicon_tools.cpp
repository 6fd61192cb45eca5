// SPDX-License-Identifier: GPL-3.0-or-later
// Describing a lexicon and reporting what a phrase takes from it.
#include "lexicon/lexicon_tools.h"

#include <cstdio>
#include <span>
#include <vector>

#include "base/byte_buffer.h"
#include "lexicon/key_assembly.h"
#include "lexicon/word_rule.h"

namespace torvek {
namespace {

int64_t CountOf(LexiconReader& reader, std::string_view statement) {
  SqlQuery& query = reader.RunStatement(SecretText::Join({statement}));
  const int64_t count = query.ColumnInt64(0);
  query.Close();
  return count;
}

}  // namespace

bool IsSeeded(LexiconReader& reader) {
  // A lexicon without metadata is no lexicon of ours, and bears no mark.
  if (CountOf(reader,
              "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
              "name = 'metadata'") == 0) {
    return false;
  }
  return CountOf(reader, "SELECT COUNT(*) FROM metadata WHERE key = 'Seeded'") > 0;
}

namespace {

std::string AsString(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// How the engine finds a word's rows: "SEARCH chunks USING INDEX ..." when an index leads it to
// them, "SCAN chunks" when it reads them all; empty when it says neither. Both lookups of key
// assembly find a word's rows this way; asking for no column but word keeps this working on
// lexicons that lack the others.
std::string WordPlan(LexiconReader& reader) {
  SqlQuery& query = reader.RunStatement(
      SecretText::Join({"EXPLAIN QUERY PLAN SELECT 1 FROM chunks WHERE word=''"}));
  std::string plan;
  for (bool row = !query.Eof(); row; row = query.Next()) {
    std::string detail = AsString(query.ColumnBytes(3));
    if (detail.starts_with("SCAN")) return detail;
    if (detail.starts_with("SEARCH")) plan = std::move(detail);
  }
  query.Close();
  return plan;
}

struct IndexColumns {
  std::string name;
  bool primary_key = false;
  std::string columns;  // "word, iteration"
};

// Every index of chunks whose first column is word, in the order the engine lists them.
std::vector<IndexColumns> WordIndexes(LexiconReader& reader) {
  SqlQuery& query = reader.RunStatement(SecretText::Join(
      {"SELECT l.name, l.origin = 'pk', (SELECT group_concat(coalesce(i.name, '(expression)'), "
       "', ') FROM pragma_index_info(l.name) AS i) FROM pragma_index_list('chunks') AS l WHERE "
       "(SELECT i.name FROM pragma_index_info(l.name) AS i WHERE i.seqno = 0) = 'word' COLLATE "
       "NOCASE ORDER BY l.seq"}));
  std::vector<IndexColumns> indexes;
  for (bool row = !query.Eof(); row; row = query.Next()) {
    indexes.push_back({AsString(query.ColumnBytes(0)), query.ColumnInt64(1) != 0,
                       AsString(query.ColumnBytes(2))});
  }
  query.Close();
  return indexes;
}

}  // namespace

std::optional<std::string> WordIndex(LexiconReader& reader) {
  const std::string plan = WordPlan(reader);
  if (!plan.starts_with("SEARCH")) return std::nullopt;
  const std::vector<IndexColumns> indexes = WordIndexes(reader);
  // The plan names the index it takes; the first of them stands in should its wording change.
  const IndexColumns* used = indexes.empty() ? nullptr : &indexes.front();
  for (const IndexColumns& index : indexes) {
    if (index.primary_key ? plan.find(" PRIMARY KEY ") != std::string::npos
                          : plan.find(" INDEX " + index.name + " (") != std::string::npos) {
      used = &index;
      break;
    }
  }
  return "chunks(" + (used != nullptr ? used->columns : std::string("word")) + ")";
}

LexiconInfo ReadLexiconInfo(const std::string& lexicon_path) {
  auto reader = OpenLexicon(lexicon_path);
  LexiconInfo info;
  info.title = ReadMetadataValue(*reader, MetadataKey::kTitle);
  info.author = ReadMetadataValue(*reader, MetadataKey::kAuthor);
  info.notes = ReadMetadataValue(*reader, MetadataKey::kNotes);
  info.words = CountOf(*reader, "SELECT COUNT(DISTINCT word) FROM chunks");
  info.chunks = CountOf(*reader, "SELECT COUNT(*) FROM chunks");
  info.word_index = WordIndex(*reader);
  info.seeded = IsSeeded(*reader);
  CloseLexicon(std::move(reader));
  return info;
}

int64_t ForEachLexiconWord(const std::string& lexicon_path,
                           const std::function<void(std::string_view word, int64_t chunks)>& each) {
  auto reader = OpenLexicon(lexicon_path);
  SqlQuery& query = reader->RunStatement(
      SecretText::Join({"SELECT word, COUNT(iteration) FROM chunks GROUP BY word ORDER BY word"}));
  int64_t unreachable = 0;
  for (bool row = !query.Eof(); row; row = query.Next()) {
    const std::span<const uint8_t> bytes = query.ColumnBytes(0);
    const std::string_view word(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (query.ColumnStorageClass(0) != SQLITE_TEXT || !IsWord(word)) {
      ++unreachable;
      continue;
    }
    each(word, query.ColumnInt64(1));
  }
  query.Close();
  CloseLexicon(std::move(reader));
  return unreachable;
}

std::string QuotedText(std::string_view text) {
  const bool cut = text.size() > kQuotedTextBytes;
  if (cut) {
    size_t end = kQuotedTextBytes;
    // Back to the start of a character that the cut would split: at most three continuation bytes.
    for (size_t back = 0; back < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
      --end;
    }
    if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) end = kQuotedTextBytes;
    text = text.substr(0, end);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + (cut ? "\"..." : "\"");
}

KeyReport ReportKey(std::string_view phrase, const std::string& lexicon_path) {
  const PhraseWords words(phrase);
  // Filled as a run fills it, only to measure what each occurrence adds; wiped when freed.
  ByteBuffer key_stream(/*wipe_on_free=*/true);
  KeyReport report;
  auto reader = OpenLexicon(lexicon_path);
  AppendPhraseChunks(words, *reader, key_stream, [&](const WordOccurrence& taken) {
    report.lines.push_back({SecretText::Join({taken.word}), taken.occurrence, taken.chunk_count,
                            taken.iteration, taken.found, taken.bytes});
  });
  CloseLexicon(std::move(reader));
  report.key_bytes = key_stream.Size();
  report.tables = report.key_bytes / 256;
  return report;
}

}  // namespace torvek
