// SPDX-License-Identifier: GPL-3.0-or-later
// Describing a lexicon and reporting what a phrase takes from it.
#include "lexicon/lexicon_tools.h"

#include <cstdio>

#include "base/byte_buffer.h"
#include "lexicon/key_assembly.h"

namespace torvek {
namespace {

int64_t CountOf(LexiconReader& reader, std::string_view statement) {
  SqlQuery& query = reader.RunStatement(SecretText::Join({statement}));
  const int64_t count = query.ColumnInt64(0);
  query.Close();
  return count;
}

}  // namespace

LexiconInfo ReadLexiconInfo(const std::string& lexicon_path) {
  auto reader = OpenLexicon(lexicon_path);
  LexiconInfo info;
  info.title = ReadMetadataValue(*reader, MetadataKey::kTitle);
  info.author = ReadMetadataValue(*reader, MetadataKey::kAuthor);
  info.notes = ReadMetadataValue(*reader, MetadataKey::kNotes);
  info.words = CountOf(*reader, "SELECT COUNT(DISTINCT word) FROM chunks");
  info.chunks = CountOf(*reader, "SELECT COUNT(*) FROM chunks");
  CloseLexicon(std::move(reader));
  return info;
}

std::string QuotedText(std::string_view text) {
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
  return quoted + "\"";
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
