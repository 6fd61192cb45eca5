// SPDX-License-Identifier: GPL-3.0-or-later
// The five statements run against a lexicon and how their results are read.
#include "lexicon/lexicon_reader.h"

#include <algorithm>
#include <string>

namespace torvek {
namespace {

std::string_view MetadataStatement(MetadataKey key) {
  switch (key) {
    case MetadataKey::kTitle:
      return "SELECT value FROM metadata WHERE key = 'Title' LIMIT 1";
    case MetadataKey::kAuthor:
      return "SELECT value FROM metadata WHERE key = 'Author' LIMIT 1";
    case MetadataKey::kNotes:
      break;
  }
  return "SELECT value FROM metadata WHERE key = 'Notes' LIMIT 1";
}

// The word between single quotes, each quote in it doubled.
SecretText SqlStringLiteral(std::string_view word) {
  const auto quotes = static_cast<size_t>(std::count(word.begin(), word.end(), '\''));
  SecretText literal(word.size() + quotes + 2);
  char* out = literal.Data();
  *out++ = '\'';
  for (const char c : word) {
    *out++ = c;
    if (c == '\'') *out++ = '\'';
  }
  *out = '\'';
  return literal;
}

}  // namespace

SqlQuery& LexiconReader::RunStatement(SecretText statement) {
  query_.SetSql(std::move(statement));
  query_.Open();
  return query_;
}

std::unique_ptr<LexiconReader> OpenLexicon(const std::string& lexicon_path) {
  auto reader = std::make_unique<LexiconReader>();
  reader->Connection().SetDatabaseName(lexicon_path);
  reader->Connection().Open();
  return reader;
}

MetadataValue ReadMetadataValue(LexiconReader& reader, MetadataKey key) {
  SqlQuery& query = reader.RunStatement(SecretText::Join({MetadataStatement(key)}));
  MetadataValue result;
  if (!query.Eof()) result = {true, query.FieldAsString()};
  query.Close();
  return result;
}

int32_t CountChunks(LexiconReader& reader, std::string_view word) {
  SqlQuery& query = reader.RunStatement(CountChunksStatement(word));
  const int32_t count = query.FieldAsInteger();
  query.Close();
  return count;
}

bool AppendChunk(LexiconReader& reader, std::string_view word, int32_t iteration,
                 ByteBuffer& key_stream) {
  SqlQuery& query = reader.RunStatement(AppendChunkStatement(word, iteration));
  const bool found = !query.Eof();
  if (found) query.AppendFieldAsBlob(key_stream);
  query.Close();
  return found;
}

void CloseLexicon(std::unique_ptr<LexiconReader> reader) { reader.reset(); }

SecretText CountChunksStatement(std::string_view word) {
  const SecretText literal = SqlStringLiteral(word);
  return SecretText::Join({"SELECT COUNT(iteration) FROM chunks WHERE word=", literal.View()});
}

SecretText AppendChunkStatement(std::string_view word, int32_t iteration) {
  const SecretText literal = SqlStringLiteral(word);
  const std::string number = std::to_string(iteration);
  return SecretText::Join(
      {"SELECT data FROM chunks WHERE word=", literal.View(), " AND iteration=", number});
}

}  // namespace torvek
