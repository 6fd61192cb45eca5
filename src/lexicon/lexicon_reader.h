// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a lexicon file: its descriptive texts and the key material filed under words.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// What the schema says against taking key material from metadata or chunks: each must be an
// ordinary table of stored rows. A view or a virtual table could give other rows at every reading,
// so a key assembled from it could never be assembled again; a trigger lets any later change to
// the lexicon rewrite its rows; a generated column is computed at each reading, not stored.
struct TableProblem {
  enum class Kind { kView, kVirtualTable, kNotOrdinary, kTrigger, kGeneratedColumn };
  Kind kind;
  std::string table;  // "chunks" or "metadata"
  std::string name;   // the trigger's name as stored, or the column's in lower case; else empty
};
// "table chunks is a view, not a table: ...", in lower case, as inside an engine error's frame.
std::string DescribeTableProblem(const TableProblem& problem);

// Opens the file at the path as given and looks once at its schema. A lexicon with a table
// problem is refused with the first of them (EDatabaseError) unless `table_problems` is given,
// which then receives them all. A table that is missing is no problem here: the first statement
// that reads it reports it. On failure the reader is closed before the error goes on.
std::unique_ptr<LexiconReader> OpenLexicon(const std::string& lexicon_path,
                                           std::vector<TableProblem>* table_problems = nullptr);
MetadataValue ReadMetadataValue(LexiconReader& reader, MetadataKey key);
// The number of the word's rows with an iteration; 0 when it has none.
int32_t CountChunks(LexiconReader& reader, std::string_view word);
// Fails as CountChunks would on a file that is no database or a chunks table without the columns
// it reads, without reading a row: where no index on the words exists, a count reads the table.
void CheckChunksTable(LexiconReader& reader);
// Appends the data of the word's chunk with that iteration, or nothing when no row matches; true
// when a row matched, even one whose data is empty.
bool AppendChunk(LexiconReader& reader, std::string_view word, int32_t iteration,
                 ByteBuffer& key_stream);
void CloseLexicon(std::unique_ptr<LexiconReader> reader);

// The statement texts of the two lookups.
SecretText CountChunksStatement(std::string_view word);
SecretText AppendChunkStatement(std::string_view word, int32_t iteration);

}  // namespace torvek
