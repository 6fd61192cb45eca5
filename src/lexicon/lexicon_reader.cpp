// SPDX-License-Identifier: GPL-3.0-or-later
// The five statements run against a lexicon and how their results are read, and the one look at
// its schema that comes before them.
#include "lexicon/lexicon_reader.h"

#include <algorithm>
#include <string>

#include "lexicon/lexicon_tools.h"

namespace torvek {
namespace {

// One statement, so that opening costs one more step and no more. A table counts as ordinary only
// when the engine stored it as one: a b-tree of its own (rootpage) and the text the engine writes
// for a table it made itself, so a schema edited by hand to call a view a table is caught as well.
// Generated columns are seen only through table_xinfo, which needs an ordinary table: the other
// kinds never reach it, so a virtual table of a module this engine lacks is still reported.
constexpr std::string_view kTableProblemsStatement =
    "SELECT lower(name), CASE WHEN type = 'view' THEN 0 WHEN rootpage = 0 THEN 1 ELSE 2 END, ''"
    " FROM sqlite_master"
    " WHERE type IN ('table', 'view') AND name COLLATE NOCASE IN ('metadata', 'chunks')"
    " AND NOT (type = 'table' AND rootpage > 0 AND sql GLOB 'CREATE TABLE *')"
    " UNION ALL "
    "SELECT lower(tbl_name), 3, name FROM sqlite_master"
    " WHERE type = 'trigger' AND tbl_name COLLATE NOCASE IN ('metadata', 'chunks')"
    " UNION ALL "
    "SELECT lower(s.name), 4, lower(c.name) FROM sqlite_master AS s, pragma_table_xinfo(s.name) AS "
    "c"
    " WHERE s.type = 'table' AND s.rootpage > 0 AND s.sql GLOB 'CREATE TABLE *' AND c.hidden = 2"
    " AND ((s.name = 'metadata' COLLATE NOCASE AND c.name COLLATE NOCASE IN ('key', 'value'))"
    " OR (s.name = 'chunks' COLLATE NOCASE"
    " AND c.name COLLATE NOCASE IN ('word', 'iteration', 'data')))"
    " ORDER BY 1, 2, 3";

std::vector<TableProblem> FindTableProblems(LexiconReader& reader) {
  static constexpr TableProblem::Kind kKinds[] = {
      TableProblem::Kind::kView, TableProblem::Kind::kVirtualTable,
      TableProblem::Kind::kNotOrdinary, TableProblem::Kind::kTrigger,
      TableProblem::Kind::kGeneratedColumn};
  SqlQuery& query = reader.RunStatement(SecretText::Join({kTableProblemsStatement}));
  std::vector<TableProblem> problems;
  for (bool row = !query.Eof(); row; row = query.Next()) {
    const auto as_text = [&](int column) {
      const std::span<const uint8_t> bytes = query.ColumnBytes(column);
      return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const int64_t kind = query.ColumnInt64(1);
    if (kind < 0 || kind >= static_cast<int64_t>(std::size(kKinds))) continue;
    problems.push_back({kKinds[kind], as_text(0), as_text(2)});
  }
  query.Close();
  return problems;
}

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

std::string DescribeTableProblem(const TableProblem& problem) {
  const char* table = problem.table.c_str();
  constexpr const char* kChanging = "its rows could change from one reading to the next";
  switch (problem.kind) {
    case TableProblem::Kind::kView:
      return Format("table %s is a view, not a table: %s", table, kChanging);
    case TableProblem::Kind::kVirtualTable:
      return Format("table %s is a virtual table, not an ordinary table: %s", table, kChanging);
    case TableProblem::Kind::kNotOrdinary:
      return Format("table %s is not stored as an ordinary table: %s", table, kChanging);
    case TableProblem::Kind::kTrigger:
      return Format(
          "table %s has a trigger, %s: any change to the lexicon runs it, and it could rewrite "
          "key material already in use",
          table, QuotedText(problem.name).c_str());
    case TableProblem::Kind::kGeneratedColumn:
      break;
  }
  return Format(
      "column %s.%s is a generated column, computed at each reading rather than stored: its "
      "values could change with the engine that computes them",
      table, problem.name.c_str());
}

std::unique_ptr<LexiconReader> OpenLexicon(const std::string& lexicon_path,
                                           std::vector<TableProblem>* table_problems) {
  auto reader = std::make_unique<LexiconReader>();
  reader->Connection().SetDatabaseName(lexicon_path);
  reader->Connection().Open();
  std::vector<TableProblem> problems = FindTableProblems(*reader);
  if (table_problems != nullptr) {
    *table_problems = std::move(problems);
  } else if (!problems.empty()) {
    throw FramedError(DescribeTableProblem(problems.front()));
  }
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

void CheckChunksTable(LexiconReader& reader) {
  reader.RunStatement(SecretText::Join({"SELECT COUNT(iteration) FROM chunks WHERE word=0 AND 0"}))
      .Close();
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
