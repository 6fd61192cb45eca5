// SPDX-License-Identifier: GPL-3.0-or-later
// Finding what makes a lexicon unusable or loses key material, row by row.
#include <array>
#include <map>
#include <set>

#include "base/exception.h"
#include "lexicon/field_kind.h"
#include "lexicon/lexicon_tools.h"
#include "lexicon/permutation.h"
#include "lexicon/word_rule.h"

namespace torvek {
namespace {

struct Column {
  std::string name;
  std::string declared_type;
};

bool SameName(std::string_view a, std::string_view b) {
  // The engine matches table and column names without regard to ASCII case.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string AsString(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The columns of a table (none when there is no such table), as the engine resolves its name;
// generated ones too, which table_info leaves out.
std::vector<Column> TableColumns(LexiconReader& reader, std::string_view table) {
  SqlQuery& query = reader.RunStatement(
      SecretText::Join({"SELECT name, type FROM pragma_table_xinfo('", table, "')"}));
  std::vector<Column> columns;
  for (bool row = !query.Eof(); row; row = query.Next()) {
    columns.push_back({AsString(query.ColumnBytes(0)), AsString(query.ColumnBytes(1))});
  }
  query.Close();
  return columns;
}

const Column* FindColumn(const std::vector<Column>& columns, std::string_view name) {
  for (const Column& column : columns) {
    if (SameName(column.name, name)) return &column;
  }
  return nullptr;
}

// Which of the two tables the schema look found to be ordinary tables of stored rows; the columns
// and rows of one that is not are never asked for.
struct OrdinaryTables {
  bool metadata = true;
  bool chunks = true;
};

// The schema's problems, one line each, and which tables are fit to be looked into further.
OrdinaryTables ReportTableProblems(const std::vector<TableProblem>& table_problems,
                                   std::vector<std::string>& problems) {
  OrdinaryTables ordinary;
  for (const TableProblem& problem : table_problems) {
    std::string line = DescribeTableProblem(problem);
    // A sentence of its own here, where the engine's frame has it follow a colon.
    if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
    problems.push_back(line + ", so every reader refuses the lexicon.");
    if (problem.kind == TableProblem::Kind::kTrigger ||
        problem.kind == TableProblem::Kind::kGeneratedColumn) {
      continue;
    }
    (problem.table == "chunks" ? ordinary.chunks : ordinary.metadata) = false;
  }
  return ordinary;
}

// Structure problems; true when the chunks rows can be read.
bool CheckTables(LexiconReader& reader, const OrdinaryTables& ordinary,
                 std::vector<std::string>& problems) {
  if (ordinary.metadata) {
    const std::vector<Column> metadata = TableColumns(reader, "metadata");
    if (metadata.empty()) {
      problems.push_back("No table metadata: choosing the lexicon fails.");
    }
    for (const char* name : {"key", "value"}) {
      if (!metadata.empty() && FindColumn(metadata, name) == nullptr) {
        problems.push_back(
            Format("Table metadata has no column %s: choosing the lexicon fails.", name));
      }
    }
  }
  if (!ordinary.chunks) return false;
  const std::vector<Column> chunks = TableColumns(reader, "chunks");
  if (chunks.empty()) {
    problems.push_back("No table chunks: every phrase with a word fails.");
    return false;
  }
  bool readable = true;
  for (const char* name : {"word", "iteration", "data"}) {
    if (FindColumn(chunks, name) == nullptr) {
      problems.push_back(
          Format("Table chunks has no column %s: every phrase with a word fails.", name));
      readable = false;
    }
  }
  if (const Column* data = FindColumn(chunks, "data")) {
    if (FieldKindOfTypeName(data->declared_type) != FieldKind::kBlob) {
      problems.push_back(
          data->declared_type.empty()
              ? std::string("Column chunks.data has no declared type; it must be BLOB.")
              : "Column chunks.data is declared " + QuotedText(data->declared_type) +
                    "; it must be BLOB.");
    }
  }
  return readable;
}

// Both lookups of every word occurrence read the whole table without one. The figures are those of
// torvek-cli key on a lexicon that lexicon create made, with its index and again without.
constexpr const char* kNoWordIndexProblem =
    "Table chunks has no index whose first column is word, so every key assembly reads the whole "
    "table for each word of the phrase (a 500-word phrase on a lexicon of 100,000 words took 3 "
    "to 4 minutes, against 0.04 s with the index); add one with: CREATE INDEX "
    "chunks_word_iteration ON chunks(word, iteration);";

void CheckWordIndex(LexiconReader& reader, std::vector<std::string>& problems) {
  if (!WordIndex(reader)) problems.push_back(kNoWordIndexProblem);
}

std::string ChunksOf(int64_t rows) {
  return rows == 1 ? "its 1 chunk" : Format("its %lld chunks", static_cast<long long>(rows));
}

// Empty when a phrase can reach the word; else why not.
std::string Unreachable(int storage_class, std::string_view word) {
  switch (storage_class) {
    case SQLITE_NULL:
      return "A word is NULL";
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return "Word " + std::string(word) + " is stored as a number, not as text";
    case SQLITE_BLOB:
      return "Word " + QuotedText(word) + " is stored as a blob, not as text";
    default:
      break;
  }
  if (word.empty()) return "A word is empty";
  if (!IsWord(word)) return "Word " + QuotedText(word) + " holds characters other than 0-9 and a-z";
  return {};
}

// The data problems of one chunk, found while its row is current.
void CheckData(const SqlQuery& query, const std::string& where, std::vector<std::string>& out) {
  if (query.ColumnStorageClass(3) == SQLITE_NULL) {
    out.push_back(where + ": the data is NULL, so it adds nothing to the key stream.");
    return;
  }
  if (query.ColumnInt64(3) == 0) {
    out.push_back(where + Format(": the data is larger than the %d MiB a lexicon value may hold, "
                                 "so every reader refuses the lexicon.",
                                 kMaxLexiconValueBytes >> 20));
    return;
  }
  const std::span<const uint8_t> data = query.ColumnBytes(2);
  if (data.empty()) {
    out.push_back(where + ": the data is empty, so it adds nothing to the key stream.");
    return;
  }
  if (data.size() % 256 != 0) {
    out.push_back(where + Format(": the data is %zu bytes, not a multiple of 256, which shifts "
                                 "the tables of all that follows it.",
                                 data.size()));
  }
  const size_t tables = data.size() / 256;
  for (size_t table = 0; table < tables; ++table) {
    const int missing = MissingByteValues(data.data() + table * 256);
    if (missing != 0) {
      out.push_back(where + Format(": table %zu of %zu is not a permutation of the byte values "
                                   "(%d of them missing).",
                                   table + 1, tables, missing));
    }
  }
}

// Whether a row's data can be read within the engine's limit, measured without reading it: the
// engine knows a blob's length without its bytes, and a text of a quarter as many characters fits
// in bytes, since a character takes at most four. 1 when it fits, 0 when not, NULL for NULL data.
const std::string kFitsInLimit =
    Format("(length(data) <= CASE typeof(data) WHEN 'text' THEN %d ELSE %d END)",
           kMaxLexiconValueBytes / 4, kMaxLexiconValueBytes);

// One row of a word, kept until all the word's rows are known.
struct ChunkRow {
  int storage_class = SQLITE_NULL;  // of the iteration
  int64_t iteration = 0;
  std::string label{};  // the iteration as the report names it
  std::vector<std::string> data_problems{};
};

// Iteration problems need all of a word's rows: the count decides which numbers are asked for.
void CheckIterations(const std::string& word, const std::vector<ChunkRow>& rows,
                     std::vector<std::string>& problems) {
  int64_t count = 0;
  std::map<int64_t, int64_t> uses;
  for (const ChunkRow& row : rows) {
    if (row.storage_class != SQLITE_NULL) ++count;
    if (row.storage_class == SQLITE_INTEGER) ++uses[row.iteration];
  }
  const std::string name = "Word " + word;
  std::set<int64_t> reported;
  for (const ChunkRow& row : rows) {
    if (row.storage_class == SQLITE_NULL) {
      problems.push_back(name + ": a chunk has no iteration (NULL), so it is never read.");
    } else if (row.storage_class != SQLITE_INTEGER) {
      problems.push_back(name + ": iteration " + row.label +
                         " is not a whole number, so that chunk is never read.");
    } else if (row.iteration < 1 || row.iteration > count) {
      problems.push_back(name + Format(": iteration %lld is outside 1 to %lld, so that chunk is "
                                       "never read.",
                                       static_cast<long long>(row.iteration),
                                       static_cast<long long>(count)));
    } else if (uses[row.iteration] > 1 && reported.insert(row.iteration).second) {
      problems.push_back(name + Format(": iteration %lld is used by %lld chunks; only the first "
                                       "is ever read.",
                                       static_cast<long long>(row.iteration),
                                       static_cast<long long>(uses[row.iteration])));
    }
    problems.insert(problems.end(), row.data_problems.begin(), row.data_problems.end());
  }
  for (int64_t iteration = 1; iteration <= count; ++iteration) {
    if (uses.count(iteration) == 0) {
      problems.push_back(name + Format(": no chunk has iteration %lld of 1 to %lld, so an "
                                       "occurrence that asks for it adds nothing.",
                                       static_cast<long long>(iteration),
                                       static_cast<long long>(count)));
    }
  }
}

// A table made WITHOUT ROWID has no rowid to order by: its primary key index is the table itself,
// so it holds no rowid column.
bool HasRowid(LexiconReader& reader) {
  SqlQuery& query = reader.RunStatement(SecretText::Join(
      {"SELECT NOT EXISTS (SELECT 1 FROM pragma_index_list('chunks') AS l WHERE l.origin = 'pk' "
       "AND NOT EXISTS (SELECT 1 FROM pragma_index_xinfo(l.name) WHERE cid = -1))"}));
  const bool has_rowid = query.ColumnInt64(0) != 0;
  query.Close();
  return has_rowid;
}

void CheckChunks(LexiconReader& reader, std::vector<std::string>& problems) {
  // Rows that share a word and an iteration come in the order a reader meets them; without a
  // rowid the primary key keeps them apart.
  const std::string_view order = HasRowid(reader) ? ", rowid" : "";
  SqlQuery& query = reader.RunStatement(
      SecretText::Join({"SELECT word, iteration, CASE WHEN ", kFitsInLimit, " THEN data END, ",
                        kFitsInLimit, " FROM chunks ORDER BY word, iteration", order}));
  if (query.Eof()) {
    problems.push_back("Table chunks has no rows: every phrase gives an empty key stream.");
  }
  // Rows of one word are neighbours in this order; a word is its storage class and its bytes.
  int word_class = -1;
  std::string word;
  std::string unreachable;
  int64_t unreachable_rows = 0;
  std::vector<ChunkRow> rows;
  auto finish_word = [&] {
    if (!unreachable.empty()) {
      problems.push_back(unreachable + ": no phrase can reach " + ChunksOf(unreachable_rows) + ".");
    } else if (!rows.empty()) {
      CheckIterations(QuotedText(word), rows, problems);
    }
    rows.clear();
    unreachable_rows = 0;
  };
  for (bool row = !query.Eof(); row; row = query.Next()) {
    const int row_class = query.ColumnStorageClass(0);
    const std::string row_word = AsString(query.ColumnBytes(0));
    if (row_class != word_class || row_word != word) {
      finish_word();
      word_class = row_class;
      word = row_word;
      unreachable = Unreachable(word_class, word);
    }
    if (!unreachable.empty()) {
      ++unreachable_rows;
      continue;
    }
    ChunkRow chunk{.storage_class = query.ColumnStorageClass(1), .iteration = query.ColumnInt64(1)};
    chunk.label = chunk.storage_class == SQLITE_NULL ? "NULL"
                  : chunk.storage_class == SQLITE_INTEGER
                      ? std::to_string(chunk.iteration)
                      : QuotedText(AsString(query.ColumnBytes(1)));
    CheckData(query, "Word " + QuotedText(word) + ", iteration " + chunk.label,
              chunk.data_problems);
    rows.push_back(std::move(chunk));
  }
  finish_word();
  query.Close();
}

}  // namespace

std::vector<std::string> CheckLexicon(const std::string& lexicon_path) {
  std::vector<TableProblem> table_problems;
  auto reader = OpenLexicon(lexicon_path, &table_problems);
  std::vector<std::string> problems;
  const OrdinaryTables ordinary = ReportTableProblems(table_problems, problems);
  if (CheckTables(*reader, ordinary, problems)) {
    CheckWordIndex(*reader, problems);
    CheckChunks(*reader, problems);
    // Key material that a seed makes again is no secret, however well the lexicon is kept.
    if (IsSeeded(*reader)) {
      problems.push_back(
          "The key material was made from a seed (lexicon create --seed): anyone who has the "
          "seed and the word list can make it again; make the lexicon without --seed to keep it "
          "secret.");
    }
  }
  CloseLexicon(std::move(reader));
  return problems;
}

}  // namespace torvek
