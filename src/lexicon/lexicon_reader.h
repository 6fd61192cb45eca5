// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a lexicon file: its descriptive texts and the key material filed under words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/byte_buffer.h"
#include "lexicon/secret_text.h"
#include "lexicon/sql_query.h"
#include "lexicon/sql_transaction.h"
#include "lexicon/sqlite_connection.h"

namespace torvek {

enum class MetadataKey { kTitle, kAuthor, kNotes };

struct MetadataValue {
  bool found = false;
  std::string value;  // empty when not found or NULL
};

// One open lexicon: a connection, its transaction and one query reused for every statement.
class LexiconReader {
 public:
  LexiconReader() = default;
  LexiconReader(const LexiconReader&) = delete;
  LexiconReader& operator=(const LexiconReader&) = delete;

  SqliteConnection& Connection() { return connection_; }
  // Sets and opens the statement; the caller reads the first row and closes the query.
  SqlQuery& RunStatement(SecretText statement);

 private:
  // Freed in reverse order: the query, then the transaction (which rolls back), then the
  // connection (which closes the file and gives back its reference on the engine library).
  SqliteConnection connection_;
  SqlTransaction transaction_{connection_};
  SqlQuery query_{connection_, transaction_};
};

// Opens the file at the path as given; on failure the reader is closed before the error goes on.
std::unique_ptr<LexiconReader> OpenLexicon(const std::string& lexicon_path);
MetadataValue ReadMetadataValue(LexiconReader& reader, MetadataKey key);
// The number of the word's rows with an iteration; 0 when it has none.
int32_t CountChunks(LexiconReader& reader, std::string_view word);
// Appends the data of the word's chunk with that iteration, or nothing when no row matches; true
// when a row matched, even one whose data is empty.
bool AppendChunk(LexiconReader& reader, std::string_view word, int32_t iteration,
                 ByteBuffer& key_stream);
void CloseLexicon(std::unique_ptr<LexiconReader> reader);

// The statement texts of the two lookups.
SecretText CountChunksStatement(std::string_view word);
SecretText AppendChunkStatement(std::string_view word, int32_t iteration);

}  // namespace torvek
