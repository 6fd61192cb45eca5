// SPDX-License-Identifier: GPL-3.0-or-later
// The lexicon tools: info, check, create and the key report.
#include "lexicon/lexicon_tools.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/file_error.h"
#include "base/unnamed_file.h"
#include "lexicon/engine_library.h"
#include "lexicon/key_assembly.h"
#include "lexicon_fixture.h"
#include "write_faults.h"

namespace torvek {
namespace {

using testing::EngineTest;
using testing::ExecuteSql;
using testing::TempDir;

using testing::kChunksIndex;
using testing::kChunksTable;
using testing::kMetadataTable;
using testing::MessageOf;

// Bytes as an SQL blob literal.
std::string Hex(const std::string& bytes) {
  // Builds X'..' with two digits a byte, so "ab" becomes X'6162' and an empty string becomes X'',
  // an empty blob and not NULL. The cast to unsigned char matters: a negative char would be
  // widened to an int and printed as eight digits, of which the buffer keeps just the first two,
  // "ff".
  std::string literal = "X'";
  for (const char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(c));
    literal += digits;
  }
  return literal + "'";
}

// The byte values rotated by a step: a permutation for every step.
std::string Rotated(int step) {
  // Rotated(0) is the identity and Rotated(1) runs 1, 2, ... 255, 0. Steps below 256 give tables
  // that differ from each other, so a test can tell from the bytes of a key which chunk they came
  // from.
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[i] = static_cast<char>((i + step) % 256);
  return table;
}

// Both conditions are needed: 256 bytes may repeat a value, and a longer string may hold all 256
// values and more besides. Together they mean that each value occurs exactly once.
bool IsPermutation(std::string_view table) {
  std::set<unsigned char> values(table.begin(), table.end());
  return table.size() == 256 && values.size() == 256;
}

// Every row of a statement, each column as its bytes, NULL as nullopt; read with SQLite itself.
using Row = std::vector<std::optional<std::string>>;
// Opens the file read-only, so a wrong path is an error here and does not leave a new, empty
// database behind. The checks are EXPECT and not ASSERT because ASSERT cannot be used in a
// function that returns a value; the null test on the statement lets a failed prepare end in an
// empty result.
std::vector<Row> Rows(const std::string& database_path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(database_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  std::vector<Row> rows;
  while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
    Row row;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      // The blob is fetched before its size, the order SQLite asks for, since fetching may convert
      // the value and so change its length. A number is converted to its text, so iteration 3
      // arrives as "3"; Chunks builds its keys on that.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
      const int size = sqlite3_column_bytes(statement, column);
      if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        row.emplace_back();
      } else {
        // SQLite gives a null pointer for a blob of length zero as well as for NULL. The branch
        // keeps them apart: an empty blob becomes an empty string, NULL has become nullopt above.
        row.emplace_back(bytes == nullptr ? std::string() : std::string(bytes, size));
      }
    }
    rows.push_back(row);
  }
  // The statement goes before the connection, because sqlite3_close refuses to close while a
  // statement is still open. Finalizing a null statement, as after a failed prepare, does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

using LexiconTools = testing::LexiconFileTest;

// Pins two distinctions. A key whose value is NULL counts as found with an empty text, while a key
// without a row is not found. Words are counted once each, whereas chunks are counted as rows,
// even where they repeat an iteration or hold no data.
TEST_F(LexiconTools, InfoGivesTheTextsAndCountsWordsAndChunks) {
  struct Case {
    const char* label;
    std::string sql;
    LexiconInfo expected;
  };
  // Five rows over three words: two of apple with different iterations, two of pie that share
  // iteration 1, and one of 2024 with NULL data. Hence the 3 and 5 expected below.
  const std::string chunks = std::string(kChunksTable) +
                             "INSERT INTO chunks VALUES ('apple',1,x'00'),('apple',2,x'00'),"
                             "('pie',1,x'00'),('pie',1,x'00'),('2024',1,NULL);";
  const Case cases[] = {
      {"all texts",
       std::string(kMetadataTable) +
           "INSERT INTO metadata VALUES ('Title','Words'),('Author','Ann'),('Notes','a\nb');" +
           chunks,
       {{true, "Words"}, {true, "Ann"}, {true, "a\nb"}, 3, 5}},
      {"missing and NULL texts",
       std::string(kMetadataTable) +
           "INSERT INTO metadata VALUES ('Title','Words'),('Notes',NULL);" + chunks,
       {{true, "Words"}, {false, ""}, {true, ""}, 3, 5}},
      {"no rows at all", std::string(kMetadataTable) + kChunksTable, {{}, {}, {}, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const LexiconInfo info = ReadLexiconInfo(Make(c.sql));
    // Runs the same two checks on the three texts. The first element has to name std::pair, since
    // the type of the list is deduced from it; the two elements in bare braces are then built as
    // that type.
    for (const auto& [got, expected] : {std::pair{info.title, c.expected.title},
                                        {info.author, c.expected.author},
                                        {info.notes, c.expected.notes}}) {
      EXPECT_EQ(got.found, expected.found);
      EXPECT_EQ(got.value, expected.value);
    }
    EXPECT_EQ(info.words, c.expected.words);
    EXPECT_EQ(info.chunks, c.expected.chunks);
    // The engine library is counted by its users. A count of zero after the call shows that
    // reading gave back what it took, so that one case cannot leave the library loaded for the
    // next.
    EXPECT_EQ(EngineReferenceCount(), 0) << "the lexicon was not closed";
  }
}

TEST_F(LexiconTools, InfoOfALexiconWithoutChunksReportsTheEngineError) {
  // The metadata table is there, so that the failure can come from nothing but the count of
  // chunks. The text after the colon is SQLite's own.
  const std::string path = Make(kMetadataTable);
  EXPECT_EQ(MessageOf([&] { ReadLexiconInfo(path); }),
            "TSQLite3Connection : no such table: chunks");
}

// The expected lines are compared as a whole vector, so their order is part of what is promised.
// Problems of the schema come first, then the words in SQLite's sort order: NULL, numbers, text by
// its bytes, blobs. Within a word, the iterations that exist come in ascending order, followed by
// the iterations that are missing.
TEST_F(LexiconTools, CheckNamesEveryProblemWithItsWordIterationAndTable) {
  const std::string p1 = Hex(Rotated(1));
  // Two tables in one chunk, 512 bytes, to show that a chunk may hold several as long as its
  // length is a multiple of 256.
  const std::string p2 = Hex(Rotated(2) + Rotated(3));
  // The second table repeats the value 1 in place of 0.
  std::string broken = Rotated(0);
  // The table keeps its 256 bytes but now has 255 different values, which is why the message says
  // that 1 is missing. The blob of 256 zeros in the same case has a single value, so 255 are
  // missing there.
  broken[0] = 1;
  const std::string base = std::string(kMetadataTable) + kChunksTable + kChunksIndex;
  // Puts the rows into a schema that has no problem of its own, with metadata, chunks and the
  // index on word, so that a line in the result is due to the rows alone.
  auto rows = [&](const std::string& values) {
    return base + "INSERT INTO chunks VALUES " + values + ";";
  };
  struct Case {
    const char* label;
    std::string sql;
    std::vector<std::string> expected;
  };
  // The range "1 to n" follows from the number of a word's chunks whose iteration is not NULL.
  // Chunks 1 and 3 of gap give n = 2, so 3 is outside and 2 is missing. In the case with 1, 1.5
  // and 'two', n is 3, since values that are no whole number still count; beside a NULL iteration
  // n stays 1 and nothing is reported missing. A duplicate raises n too: two chunks with iteration
  // 1 leave 2 unfilled.
  const Case cases[] = {
      {"sound, rows in any order",
       rows("('pie',1," + p1 + "),('apple',2," + p2 + "),('2024',1," + p1 + "),('apple',1," + p2 +
            ")"),
       {}},
      {"data declared with a length",
       base + "DROP TABLE chunks;" +
           "CREATE TABLE chunks(word TEXT, iteration INTEGER, "
           "data BLOB(4096));" +
           kChunksIndex + "INSERT INTO chunks VALUES ('pie',1," + p1 + ");",
       {}},
      {"upper case, blank, hyphen, accent, control",
       rows("('Apple',1," + p1 + "),('Apple',2," + p1 + "),('ice cream',1," + p1 +
            "),('well-known',1," + p1 + "),('café',1," + p1 + "),('a'||char(10)||'b',1," + p1 +
            ")"),
       {"Word \"Apple\" holds characters other than 0-9 and a-z: no phrase can reach its 2 chunks.",
        "Word \"a\\x0ab\" holds characters other than 0-9 and a-z: no phrase can reach its 1 "
        "chunk.",
        "Word \"café\" holds characters other than 0-9 and a-z: no phrase can reach its 1 chunk.",
        "Word \"ice cream\" holds characters other than 0-9 and a-z: no phrase can reach its 1 "
        "chunk.",
        "Word \"well-known\" holds characters other than 0-9 and a-z: no phrase can reach its 1 "
        "chunk."}},
      {"words of a megabyte, quoted by their start",
       rows("(hex(zeroblob(500000)) || ' x',1," + p1 + "),(hex(zeroblob(500000)),3," + p1 + ")"),
       {"Word \"" + std::string(40, '0') +
            "\"...: iteration 3 is outside 1 to 1, so that chunk is never read.",
        "Word \"" + std::string(40, '0') +
            "\"...: no chunk has iteration 1 of 1 to 1, so an occurrence that asks for it adds "
            "nothing.",
        "Word \"" + std::string(40, '0') +
            "\"... holds characters other than 0-9 and a-z: no phrase can reach its 1 chunk."}},
      {"empty and NULL words",
       rows("('',1," + p1 + "),(NULL,1," + p1 + "),(NULL,2," + p1 + ")"),
       {"A word is NULL: no phrase can reach its 2 chunks.",
        "A word is empty: no phrase can reach its 1 chunk."}},
      {"words stored as a number and as a blob",
       base + "DROP TABLE chunks;" + "CREATE TABLE chunks(word, iteration INTEGER, data BLOB);" +
           kChunksIndex + "INSERT INTO chunks VALUES (2024,1," + p1 + "),(CAST('pie' AS BLOB),1," +
           p1 + ");",
       {"Word 2024 is stored as a number, not as text: no phrase can reach its 1 chunk.",
        "Word \"pie\" is stored as a blob, not as text: no phrase can reach its 1 chunk."}},
      {"a gap in the iterations",
       rows("('gap',3," + p1 + "),('gap',1," + p1 + ")"),
       {"Word \"gap\": iteration 3 is outside 1 to 2, so that chunk is never read.",
        "Word \"gap\": no chunk has iteration 2 of 1 to 2, so an occurrence that asks for it adds "
        "nothing."}},
      {"a duplicated iteration",
       rows("('pie',1," + p1 + "),('pie',1," + p1 + ")"),
       {"Word \"pie\": iteration 1 is used by 2 chunks; only the first is ever read.",
        "Word \"pie\": no chunk has iteration 2 of 1 to 2, so an occurrence that asks for it adds "
        "nothing."}},
      {"iterations zero and negative",
       rows("('pie',0," + p1 + "),('pie',1," + p1 + "),('pie',-1," + p1 + ")"),
       {"Word \"pie\": iteration -1 is outside 1 to 3, so that chunk is never read.",
        "Word \"pie\": iteration 0 is outside 1 to 3, so that chunk is never read.",
        "Word \"pie\": no chunk has iteration 2 of 1 to 3, so an occurrence that asks for it adds "
        "nothing.",
        "Word \"pie\": no chunk has iteration 3 of 1 to 3, so an occurrence that asks for it adds "
        "nothing."}},
      {"a NULL iteration",
       rows("('pie',1," + p1 + "),('pie',NULL," + p1 + ")"),
       {"Word \"pie\": a chunk has no iteration (NULL), so it is never read."}},
      {"iterations that are no whole number",
       rows("('pie',1," + p1 + "),('pie',1.5," + p1 + "),('pie','two'," + p1 + ")"),
       {"Word \"pie\": iteration \"1.5\" is not a whole number, so that chunk is never read.",
        "Word \"pie\": iteration \"two\" is not a whole number, so that chunk is never read.",
        "Word \"pie\": no chunk has iteration 2 of 1 to 3, so an occurrence that asks for it adds "
        "nothing.",
        "Word \"pie\": no chunk has iteration 3 of 1 to 3, so an occurrence that asks for it adds "
        "nothing."}},
      {"lengths that are no whole number of tables",
       rows("('pie',1," + Hex(Rotated(1) + "abc") + "),('pie',2,x''),('pie',3,NULL),('pie',4," +
            Hex("xyz") + ")"),
       {"Word \"pie\", iteration 1: the data is 259 bytes, not a multiple of 256, which shifts "
        "the tables of all that follows it.",
        "Word \"pie\", iteration 2: the data is empty, so it adds nothing to the key stream.",
        "Word \"pie\", iteration 3: the data is NULL, so it adds nothing to the key stream.",
        "Word \"pie\", iteration 4: the data is 3 bytes, not a multiple of 256, which shifts the "
        "tables of all that follows it."}},
      {"tables that are no permutation",
       rows("('pie',1," + Hex(Rotated(1) + broken) + "),('pie',2,zeroblob(256))"),
       {"Word \"pie\", iteration 1: table 2 of 2 is not a permutation of the byte values (1 of "
        "them missing).",
        "Word \"pie\", iteration 2: table 1 of 1 is not a permutation of the byte values (255 of "
        "them missing)."}},
      {"data declared TEXT",
       base + "DROP TABLE chunks;" +
           "CREATE TABLE chunks(word TEXT, iteration INTEGER, data TEXT);" + kChunksIndex +
           "INSERT INTO chunks VALUES ('pie',1," + p1 + ");",
       {"Column chunks.data is declared \"TEXT\"; it must be BLOB."}},
      {"data without a declared type",
       base + "DROP TABLE chunks;" + "CREATE TABLE chunks(word TEXT, iteration INTEGER, data);" +
           kChunksIndex + "INSERT INTO chunks VALUES ('pie',1," + p1 + ");",
       {"Column chunks.data has no declared type; it must be BLOB."}},
      {"no rows", base, {"Table chunks has no rows: every phrase gives an empty key stream."}},
      {"no metadata table",
       std::string(kChunksTable) + kChunksIndex + "INSERT INTO chunks VALUES ('pie',1," + p1 + ");",
       {"No table metadata: choosing the lexicon fails."}},
      {"no chunks table", kMetadataTable, {"No table chunks: every phrase with a word fails."}},
      {"missing columns",
       "CREATE TABLE metadata(key TEXT, text TEXT);"
       "CREATE TABLE chunks(word TEXT, number INTEGER, bytes BLOB);",
       {"Table metadata has no column value: choosing the lexicon fails.",
        "Table chunks has no column iteration: every phrase with a word fails.",
        "Table chunks has no column data: every phrase with a word fails."}},
      {"names in another case",
       "CREATE TABLE MetaData(Key TEXT, VALUE TEXT);"
       "CREATE TABLE Chunks(WORD TEXT, Iteration INTEGER, Data blob);"
       "CREATE INDEX by_word ON CHUNKS(Word);"
       "INSERT INTO chunks VALUES ('pie',1," +
           p1 + ");",
       {}},
      {"no index on word",
       std::string(kMetadataTable) + kChunksTable + "INSERT INTO chunks VALUES ('pie',1," + p1 +
           "),('pie',3," + p1 + ");",
       {testing::kNoWordIndexLine,
        "Word \"pie\": iteration 3 is outside 1 to 2, so that chunk is never read.",
        "Word \"pie\": no chunk has iteration 2 of 1 to 2, so an occurrence that asks for it adds "
        "nothing."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = Make(c.sql);
    // Taken after Make, so the lexicon itself is in both snapshots and a difference can come only
    // from the check. This would catch a journal left in the directory as well as a change to the
    // lexicon.
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    EXPECT_EQ(CheckLexicon(path), c.expected);
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before)
        << "checking changed or created a file";
    EXPECT_EQ(EngineReferenceCount(), 0) << "the lexicon was not closed";
  }
}

TEST_F(LexiconTools, CheckOfAFileThatIsNoDatabaseReportsTheEngineError) {
  const std::string path = temp_ / "text.TLex";
  // A file of 4096 bytes is long enough to have a full SQLite header, and its content is not one.
  // An empty file would not do here, because SQLite takes that as a valid database without tables.
  testing::WriteFile(path, std::string(4096, 'x'));
  EXPECT_EQ(MessageOf([&] { CheckLexicon(path); }), "TSQLite3Connection : file is not a database");
  EXPECT_EQ(EngineReferenceCount(), 0);
}

TEST_F(LexiconTools, CheckAgreesWithWhatKeyAssemblyTakes) {
  // A gap and a duplicate: the lines say which chunks are lost, and assembly indeed loses them.
  const std::string path = Make(std::string(kMetadataTable) + kChunksTable + kChunksIndex +
                                "INSERT INTO chunks VALUES ('gap',1," + Hex(Rotated(1)) +
                                "),('gap',3," + Hex(Rotated(3)) + "),('dup',1," + Hex(Rotated(5)) +
                                "),('dup',1," + Hex(Rotated(6)) + ");");
  EXPECT_EQ(CheckLexicon(path),
            (std::vector<std::string>{
                "Word \"dup\": iteration 1 is used by 2 chunks; only the first is ever read.",
                "Word \"dup\": no chunk has iteration 2 of 1 to 2, so an occurrence that asks for "
                "it adds nothing.",
                "Word \"gap\": iteration 3 is outside 1 to 2, so that chunk is never read.",
                "Word \"gap\": no chunk has iteration 2 of 1 to 2, so an occurrence that asks for "
                "it adds nothing."}));
  // Each word has two chunks, so its three occurrences ask for iterations 1, 2 and 1 again. For
  // gap, 2 does not exist and adds nothing, which leaves Rotated(1) twice; chunk 3 is not reached.
  // For dup, the lookup of 1 gives the first row, Rotated(5), both times and Rotated(6) is lost.
  // The key is 4 tables, 1024 bytes.
  const ByteBuffer key = AssembleKey("gap gap gap dup dup dup", path);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.Data()), key.Size()),
            Rotated(1) + Rotated(1) + Rotated(5) + Rotated(5));
}

TEST_F(LexiconTools, CheckNamesEveryTableThatIsNoOrdinaryTableOfStoredRows) {
  // Collects the cases that could not be run, so that they are reported at the end and do not
  // vanish unnoticed.
  std::string not_run;
  for (const testing::SchemaKindCase& c : testing::RunnableSchemaKindCases(&not_run)) {
    SCOPED_TRACE(c.label);
    const std::string path = Make(c.sql);
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    EXPECT_EQ(CheckLexicon(path), c.problems);
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
  // The skip comes after the loop, so the cases that can run have been checked by then and a
  // failure among them still counts.
  if (!not_run.empty()) GTEST_SKIP() << "cases not run: " << not_run;
}

// The index shown by info and the complaint of check are two views of one decision, so each case
// tests both: either info names an index and check is silent, or info names none and check reports
// exactly that one line.
TEST_F(LexiconTools, AnIndexLeadingWithWordIsShownAndItsAbsenceIsAProblem) {
  struct Case {
    const char* label;
    std::string schema;
    std::optional<std::string> index;  // as info shows it; none: check reports its absence
  };
  const std::string table = "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB";
  // An index serves when its first column is word in the default collation and it covers the rows
  // a lookup by word can want. "word IS NOT NULL" holds for any row found by equality, so that
  // partial index counts; "iteration > 1" leaves out first chunks and does not. NOCASE cannot
  // serve a comparison by bytes. Names are shown as the table spells them, WORD as word, and an
  // expression has no name to show.
  const Case cases[] = {
      {"none", table + ");", std::nullopt},
      {"on word", table + "); CREATE INDEX i ON chunks(word);", "chunks(word)"},
      {"as lexicon create makes it", std::string(kChunksTable) + kChunksIndex,
       "chunks(word, iteration)"},
      {"a unique constraint's", table + ", UNIQUE(word, iteration));", "chunks(word, iteration)"},
      {"the primary key's", table + ", PRIMARY KEY(word, iteration));", "chunks(word, iteration)"},
      {"the primary key of a table without rowid",
       table + ", PRIMARY KEY(word, iteration)) WITHOUT ROWID;", "chunks(word, iteration)"},
      {"one of several, with an expression",
       table + "); CREATE INDEX a ON chunks(iteration); CREATE INDEX b ON chunks(WORD, "
               "length(data));",
       "chunks(word, (expression))"},
      {"partial, over every row a lookup can want",
       table + "); CREATE INDEX p ON chunks(word) WHERE word IS NOT NULL;", "chunks(word)"},
      {"word second", table + "); CREATE INDEX i ON chunks(iteration, word);", std::nullopt},
      {"in another collation", table + "); CREATE INDEX i ON chunks(word COLLATE NOCASE);",
       std::nullopt},
      {"partial, over some rows only",
       table + "); CREATE INDEX p ON chunks(word) WHERE iteration > 1;", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path =
        Make(std::string(kMetadataTable) + c.schema + "INSERT INTO chunks VALUES ('apple',1," +
             Hex(Rotated(1)) + "),('apple',2," + Hex(Rotated(2)) + "),('pie',1," + Hex(Rotated(3)) +
             ");");
    EXPECT_EQ(ReadLexiconInfo(path).word_index, c.index);
    EXPECT_EQ(CheckLexicon(path), c.index ? std::vector<std::string>{}
                                          : std::vector<std::string>{testing::kNoWordIndexLine});
    // Asks for apple 1, pie 1 and apple 2, one table each. The size is the same in every case,
    // since the lack of an index affects how rows are found and not which ones.
    EXPECT_EQ(AssembleKey("apple pie apple", path).Size(), 3 * 256);
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

TEST(QuotedText, EscapesAndQuotesOnlyTheStartOfALongText) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::string forty(40, 'a');
  // The bound is 40 bytes of the text, counted before escaping. A two-byte character after 39
  // bytes would end at byte 41, so the excerpt stops at 39; three bytes after 38 and four after 37
  // are dropped in the same way. After 38 bytes a two-byte character ends exactly at 40 and is
  // kept. A text of exactly 40 bytes gets no dots, as nothing is missing from it.
  const Case cases[] = {
      {"", "\"\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\tbell\adel\x7f", "\"tab\\x09bell\\x07del\\x7f\""},
      {forty, "\"" + forty + "\""},
      {forty + "b", "\"" + forty + "\"..."},
      {std::string(50 << 20, 'c'), "\"" + std::string(40, 'c') + "\"..."},
      // A character across the cut is left out whole, never split.
      {std::string(39, 'a') + "\xc3\xa9", "\"" + std::string(39, 'a') + "\"..."},
      {std::string(38, 'a') + "\xe2\x80\xae" + "b", "\"" + std::string(38, 'a') + "\"..."},
      {std::string(37, 'a') + "\xf0\x9f\x94\x91", "\"" + std::string(37, 'a') + "\"..."},
      {std::string(38, 'a') + "\xc3\xa9" + "b", "\"" + std::string(38, 'a') + "\xc3\xa9\"..."},
      // Bytes that begin no character are cut where the bound is.
      {std::string(40, '\x80') + "b", "\"" + std::string(40, '\x80') + "\"..."},
      // Escapes make the quote longer, never the excerpt.
      {std::string(41, '\n'), "\"" +
                                  [] {
                                    std::string escaped;
                                    // Each line feed becomes four characters, so the quote holds
                                    // 160 characters for an excerpt of 40 bytes. A bound applied
                                    // to the escaped text would stop after ten.
                                    for (int i = 0; i < 40; ++i) escaped += "\\x0a";
                                    return escaped;
                                  }() +
                                  "\"..."},
  };
  for (const Case& c : cases) {
    // The trace is cut because one of the texts is 50 MiB, which would otherwise be printed with a
    // failure.
    SCOPED_TRACE(c.text.substr(0, 50));
    EXPECT_EQ(QuotedText(c.text), c.quoted);
  }
}

// Creating lexicons.

class CreateLexiconTest : public EngineTest {
 protected:
  std::string WordListFile(const std::string& text) {
    // The counter gives each list of a test its own file, words1.txt, words2.txt and so on. A test
    // can therefore hold several lists, and an earlier one is not overwritten.
    const std::string path = temp_ / ("words" + std::to_string(++lists_) + ".txt");
    testing::WriteFile(path, text);
    return path;
  }
  // Every chunk as "word:iteration" and its data, in a fixed order.
  std::map<std::string, std::string> Chunks(const std::string& path) {
    // The map sorts by name, so the result does not depend on the order in which SQLite returns
    // the rows. Two chunks with the same word and iteration would share an entry, and the map
    // would then come out smaller than the table.
    std::map<std::string, std::string> chunks;
    for (const Row& row : Rows(path, "SELECT word, iteration, data FROM chunks")) {
      // Word and iteration are dereferenced without a test, so this helper is for lexicons in
      // which neither is NULL. Data may be NULL and is then shown as the text "NULL".
      chunks[*row[0] + ":" + *row[1]] = row[2].value_or("NULL");
    }
    return chunks;
  }

  TempDir temp_;
  int lists_ = 0;
};

TEST_F(CreateLexiconTest, WritesTheFormatWithEveryChunkOfPermutationTables) {
  // Four words among blanks, tabs, empty lines and both kinds of line ending. They should arrive
  // as apple, pie, 2024 and route66, trimmed and in lower case.
  const std::string list = WordListFile("  Apple\n\npie \r\n\t2024\nroute66\n");
  const std::string output = temp_ / "new.TLex";
  // The title has both kinds of quotes and a complete SQL statement in it. If it were pasted into
  // the SQL text, it would end its literal early; that the title reads back unchanged and chunks
  // still has its rows shows that it is treated as a value. The notes carry a line break for the
  // same reason.
  LexiconSettings settings{.chunks = 3,
                           .tables = 2,
                           .title = "O'Brien's \"words\"'); DROP TABLE chunks; --",
                           .author = "Ann",
                           .notes = "Public: for trying only.\nSecond line.",
                           .seed = 42};
  CreateLexicon(output, WordList::Read(list), settings);
  EXPECT_EQ(EngineReferenceCount(), 0);

  using Columns = std::vector<Row>;
  EXPECT_EQ(Rows(output, "SELECT name, type FROM pragma_table_info('metadata')"),
            (Columns{{"key", "TEXT"}, {"value", "TEXT"}}));
  EXPECT_EQ(Rows(output, "SELECT name, type FROM pragma_table_info('chunks')"),
            (Columns{{"word", "TEXT"}, {"iteration", "INTEGER"}, {"data", "BLOB"}}));
  // The order of the columns matters: with word first, the index serves the lookups by word that
  // check asks for.
  EXPECT_EQ(Rows(output, "SELECT name FROM pragma_index_info('chunks_word_iteration')"),
            (Columns{{"word"}, {"iteration"}}));
  // Made from a seed, and marked so.
  EXPECT_EQ(Rows(output, "SELECT key, value FROM metadata ORDER BY rowid"),
            (Columns{{"Title", settings.title},
                     {"Author", "Ann"},
                     {"Notes", settings.notes},
                     {"Seeded", std::string(kSeededValue)}}));

  const std::map<std::string, std::string> chunks = Chunks(output);
  std::vector<std::string> names;
  std::set<std::string> tables;
  for (const auto& [name, data] : chunks) {
    names.push_back(name);
    // An ASSERT, since the loop below cuts the data into pieces of 256 bytes and relies on the
    // length: two tables make 512.
    ASSERT_EQ(data.size(), 512u) << name;
    for (size_t start = 0; start < data.size(); start += 256) {
      EXPECT_TRUE(IsPermutation(std::string_view(data).substr(start, 256))) << name;
      tables.insert(data.substr(start, 256));
    }
  }
  // The names come in byte order, digits before letters. Each word has iterations 1 to 3 without a
  // gap, which is what key assembly needs to use all of them.
  EXPECT_EQ(names, (std::vector<std::string>{"2024:1", "2024:2", "2024:3", "apple:1", "apple:2",
                                             "apple:3", "pie:1", "pie:2", "pie:3", "route66:1",
                                             "route66:2", "route66:3"}));
  // 4 words with 3 chunks of 2 tables make 24, and the set drops repeats. A generator that began
  // again from the seed for each chunk would pass the permutation test above and fail here.
  EXPECT_EQ(tables.size(), 24u) << "tables repeat, so they are not shuffled";

  // A seed's key material is no secret, which is the one problem of such a lexicon.
  EXPECT_EQ(CheckLexicon(output),
            std::vector<std::string>{
                "The key material was made from a seed (lexicon create --seed): anyone who has "
                "the seed and the word list can make it again; make the lexicon without --seed to "
                "keep it secret."});
  const LexiconInfo info = ReadLexiconInfo(output);
  EXPECT_TRUE(info.seeded);
  EXPECT_EQ(info.title.value, settings.title);
  EXPECT_EQ(info.words, 4);
  EXPECT_EQ(info.chunks, 12);
  // The phrase is folded to lower case, so this is apple twice and pie once: chunks apple:1,
  // apple:2 and pie:1, with 512 bytes each.
  EXPECT_EQ(AssembleKey("Apple apple PIE", output).Size(), 3 * 512);
  // Nothing but the word list and the lexicon: no temporary file or journal is left behind.
  std::vector<std::string> entries;
  for (const auto& [entry, contents] : testing::Snapshot(temp_.Path().string()))
    entries.push_back(entry);
  // The snapshot is ordered by path, so new.TLex comes before words1.txt.
  EXPECT_EQ(entries, (std::vector<std::string>{output, list}));
  struct stat status {};
  ASSERT_EQ(stat(output.c_str(), &status), 0);
  // The mask keeps the permission bits and drops the file type, which stat delivers in the same
  // field.
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "key material is for its owner only";
}

TEST_F(CreateLexiconTest, ASeedGivesTheSameTablesAndNoSeedNeverDoes) {
  const WordList words = WordList::Read(WordListFile("apple\npie\n"));
  // Creates a lexicon and reads its chunks back, so the comparisons below are about the key
  // material and not about the files, whose bytes might differ for other reasons.
  auto create = [&](const std::string& name, std::optional<uint64_t> seed) {
    CreateLexicon(temp_ / name, words, {.chunks = 2, .tables = 3, .seed = seed});
    return Chunks(temp_ / name);
  };
  const auto seeded = create("a.TLex", 7);
  EXPECT_EQ(create("b.TLex", 7), seeded);
  EXPECT_NE(create("c.TLex", 8), seeded);
  // Two words with two chunks of three tables are twelve shuffled tables on each side. Agreement
  // by chance is out of the question, so equality would mean that a run without a seed starts from
  // a fixed state.
  EXPECT_NE(create("d.TLex", std::nullopt), create("e.TLex", std::nullopt));
}

TEST_F(CreateLexiconTest, WordListsAreTrimmedAndLowerCased) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // The words keep the order of the list, as zebra before apple shows. In the last case 500
  // blanks, 5 letters and 519 tabs make 1024 bytes, the longest line that is still read; the
  // refused lists in the next test begin one byte further.
  const Case cases[] = {
      {"apple", {"apple"}},
      {"APPLE\r\nPie\r\n", {"apple", "pie"}},
      {"\n\n  route66  \n\t2024\t\n\n", {"route66", "2024"}},
      {"zebra\napple\n", {"zebra", "apple"}},
      // The longest word, and the longest line, which blanks around a word make.
      {" \t" + std::string(100, 'w') + "\r\n", {std::string(100, 'w')}},
      {std::string(500, ' ') + "apple" + std::string(519, '\t') + "\npie", {"apple", "pie"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WordList::Parse(c.text, "list").Words(), c.words);
  }
}

TEST_F(CreateLexiconTest, BadWordListsAreRefusedByLineAndNothingIsCreated) {
  struct Case {
    std::string text;
    std::string message;  // after the list's name
  };
  const Case cases[] = {
      {"apple\npie\nApple\n", ", line 3: \"apple\" repeats line 1."},
      {"apple\nice cream\n",
       ", line 2: \"ice cream\" holds characters other than a-z and 0-9, "
       "so no phrase could reach it."},
      {"café\n",
       ", line 1: \"café\" holds characters other than a-z and 0-9, so no phrase could "
       "reach it."},
      {"\n\nwell-known",
       ", line 3: \"well-known\" holds characters other than a-z and 0-9, so no "
       "phrase could reach it."},
      {"a\tb\n",
       ", line 1: \"a\\x09b\" holds characters other than a-z and 0-9, so no phrase "
       "could reach it."},
      {std::string("nul\0", 4),
       ", line 1: \"nul\\x00\" holds characters other than a-z and 0-9, "
       "so no phrase could reach it."},
      {"", " holds no word."},
      {"\n \n\t\n", " holds no word."},
      // Long lines are quoted by their start only, and one too long to be a word-list line is not
      // read to its end.
      {"apple\n" + std::string(101, 'w') + "\n",
       ", line 2: \"" + std::string(40, 'w') + "\"... is 101 bytes long; a word has at most 100."},
      {"  " + std::string(1000, 'x') + " y\n",
       ", line 1: \"" + std::string(40, 'x') + "\"... is 1002 bytes long; a word has at most 100."},
      {std::string(1025, 'z'),
       ", line 1: \"" + std::string(40, 'z') +
           "\"... goes on for more than 1024 bytes, which no word needs; the "
           "list was read no further."},
      {"apple\n\n" + std::string(20 << 20, 'z') + "\n",
       ", line 3: \"" + std::string(40, 'z') +
           "\"... goes on for more than 1024 bytes, which no word needs; the list was read no "
           "further."},
      {std::string(1020, ' ') + "\001\002bad" + std::string(50 << 20, '-'),
       ", line 1: \"\\x01\\x02bad" + std::string(35, '-') +
           "\"... goes on for more than 1024 bytes, which no word needs; the list was read no "
           "further."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string list = WordListFile(c.text);
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    // The list is read while the arguments are evaluated, so its error is thrown before
    // CreateLexicon runs at all. The snapshots compared around this line confirm that no file
    // appeared.
    EXPECT_EQ(MessageOf([&] { CreateLexicon(temp_ / "new.TLex", WordList::Read(list), {}); }),
              "Word list \"" + list + "\"" + c.message);
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
  }
}

TEST_F(CreateLexiconTest, ProblemsBeforeALineTooLongAreListedWithItAndItIsAlwaysListed) {
  struct Case {
    std::string text;
    size_t count;
    std::vector<size_t> listed_lines;
  };
  std::string many_bad;
  // The hyphen makes each of the 25 lines a problem of its own, and the number keeps them from
  // being repeats of one another. 25 is above the 20 problems that are listed and so shows the
  // difference between the list and the count.
  for (int i = 0; i < 25; ++i) many_bad.append("bad-").append(std::to_string(i)).append("\n");
  std::vector<size_t> first_twenty(20);
  std::iota(first_twenty.begin(), first_twenty.end(), size_t{1});
  std::vector<size_t> first_twenty_and_stop = first_twenty;
  // The line that stops the reading is number 26 and is listed although the 20 places are taken,
  // because it explains why nothing after it was looked at.
  first_twenty_and_stop.push_back(26);
  const Case cases[] = {
      {"bad one\napple\napple\n" + std::string(2000, 'z'), 3, {1, 3, 4}},
      {many_bad + std::string(2000, 'z'), 26, first_twenty_and_stop},
      {many_bad + "apple", 25, first_twenty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    try {
      WordList::Parse(c.text, "list");
      // Parsing must throw for all of these texts. Without this line a list that was accepted
      // would skip the checks in the handler and pass.
      ADD_FAILURE() << "the list was taken";
    } catch (const EWordListProblems& problems) {
      EXPECT_EQ(problems.Count(), c.count);
      // The two texts that stop the reading end in a run of z and the third in "apple", so the
      // last letter tells which answer is expected.
      EXPECT_EQ(problems.ReadWhole(), c.text.back() != 'z');
      std::vector<size_t> lines;
      for (const std::string& problem : problems.Problems()) {
        // Takes the number that follows "line ", five characters long; stoul stops at the colon
        // after it.
        lines.push_back(std::stoul(problem.substr(problem.find("line ") + 5)));
      }
      EXPECT_EQ(lines, c.listed_lines);
    }
  }
}

TEST_F(CreateLexiconTest, AWordListBeyondItsBoundsIsRefusedWithoutReadingOn) {
  // A device that never ends, as a file: no line break, so the first line is too long at once.
  std::string zeros;
  // The excerpt is 40 zero bytes, each written as the four characters \x00.
  for (int i = 0; i < 40; ++i) zeros += "\\x00";
  EXPECT_EQ(MessageOf([&] { WordList::Read("/dev/zero"); }),
            "Word list \"/dev/zero\", line 1: \"" + zeros +
                "\"... goes on for more than 1024 bytes, which no word needs; the list was read no "
                "further.");
  std::string words;
  // The words w0, w1 and so on are all different and valid, so nothing but their number can lead
  // to a refusal. Exactly the maximum is accepted first; the list with more words after it then
  // has to fail, which fixes the bound from both sides.
  for (size_t i = 0; i < kMaxWordListWords; ++i) {
    words.append("w").append(std::to_string(i)).append("\n");
  }
  EXPECT_EQ(WordList::Read(WordListFile(words)).Words().size(), kMaxWordListWords);
  const std::string list = WordListFile(words + "one\ntoo\nmany\n");
  EXPECT_EQ(MessageOf([&] { WordList::Read(list); }),
            "Word list \"" + list +
                "\" holds more than 1000000 words, the most a lexicon may have; it was read no "
                "further.");
  // Blank lines cost nothing to keep, so only the size stops them.
  EXPECT_EQ(
      MessageOf([&] { WordList::Parse(std::string(kMaxWordListBytes + 1, '\n'), "blank lines"); }),
      "Word list \"blank lines\" is larger than 64 MiB, more than any word list needs; it was "
      "read no further.");
  // Here the blank lines fill the limit exactly and the word lies beyond it. The size must be
  // reported, not that the list holds no word, which would be the result if the text were simply
  // cut at the limit.
  EXPECT_EQ(
      MessageOf(
          [&] { WordList::Parse(std::string(kMaxWordListBytes, '\n') + "apple", "blank lines"); }),
      "Word list \"blank lines\" is larger than 64 MiB, more than any word list needs; it was "
      "read no further.");
}

TEST_F(CreateLexiconTest, TheTargetIsRefusedBeforeAnyWordIsGiven) {
  testing::WriteFile(temp_ / "existing.TLex", "keep me");
  // The constructor already refuses a name that is taken. A caller that reads its word list
  // afterwards thus learns of the problem before doing that work.
  EXPECT_EQ(MessageOf([&] { NewLexicon(temp_ / "existing.TLex", {}); }),
            "Unable to create file \"" + temp_ / "existing.TLex" + "\": File exists");
  EXPECT_EQ(MessageOf([&] { NewLexicon(temp_ / "new.TLex", {.tables = 0}); }),
            "A lexicon needs at least one chunk per word and one table per chunk.");
  const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
  {
    // Begun and given up, as when the word list is refused: nothing stays.
    const NewLexicon lexicon(temp_ / "new.TLex", {});
    // The directory differs while the object lives, because the constructor has already made the
    // temporary file. The comparison after the block shows that the destructor removes it when
    // Write was not called.
    EXPECT_NE(testing::Snapshot(temp_.Path().string()), before);
  }
  EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
  // The name given up above can be used again. The lexicon is read while the object is still
  // alive, so it has to be complete under its final name when Write returns and may not wait for
  // the destructor.
  NewLexicon lexicon(temp_ / "new.TLex", {.seed = 1});
  lexicon.Write(WordList::Parse("apple\n", "list"));
  EXPECT_EQ(ReadLexiconInfo(temp_ / "new.TLex").words, 1);
}

using CreateLexiconDeathTest = CreateLexiconTest;

// The suite name ends in DeathTest, which makes GoogleTest run it ahead of the other suites. That
// matters because a death test may fork, which is unreliable beside running threads, and another
// test here starts one.
TEST_F(CreateLexiconDeathTest, ANewLexiconIsWrittenOnce) {
  const WordList words = WordList::Parse("apple\n", "list");
  NewLexicon lexicon(temp_ / "new.TLex", {});
  lexicon.Write(words);
  // A second writing would make the temporary file again, after its guard was gone.
  EXPECT_DEATH(lexicon.Write(words),
               "internal check failed at src/lexicon/lexicon_create.cpp:[0-9]+: !written_");
  // The failing call ran in a child process that shares this directory. The single entry shows
  // that the child stopped before it made a temporary file, and that the first lexicon is still in
  // place.
  EXPECT_EQ(temp_.Entries(), std::vector<std::string>{"new.TLex"});
}

TEST_F(CreateLexiconTest, UnreadableWordListsGiveTheOpenError) {
  const std::string missing = temp_ / "missing.txt";
  EXPECT_EQ(MessageOf([&] { WordList::Read(missing); }),
            "Unable to open file \"" + missing + "\": No such file or directory");
  // Linux allows a directory to be opened for reading and reports the error at the first read, so
  // success of the open alone does not show that there is a list. The user gets the same kind of
  // message as for a missing file.
  EXPECT_EQ(MessageOf([&] { WordList::Read(temp_.Path().string()); }),
            "Unable to open file \"" + temp_.Path().string() + "\": Is a directory");
}

TEST_F(CreateLexiconTest, RefusesToReplaceAnythingAndLeavesNothingOnFailure) {
  const WordList words = WordList::Read(WordListFile("apple\n"));
  testing::WriteFile(temp_ / "existing.TLex", "keep me");
  ASSERT_EQ(mkdir((temp_ / "folder").c_str(), 0755), 0);
  // A link whose target is missing looks absent to a call that follows links. The name is taken
  // all the same, so the cases below expect "File exists" for it.
  ASSERT_EQ(symlink("nowhere", (temp_ / "dangling.TLex").c_str()), 0);
  struct Case {
    std::string output;
    LexiconSettings settings;
    std::string message;
  };
  const std::string absent = temp_ / "absent/new.TLex";
  // Three names that are taken, two that cannot be created, and two settings that would give an
  // empty lexicon. All are refused with the directory unchanged, including the content of the
  // existing file.
  const Case cases[] = {
      {temp_ / "existing.TLex",
       {},
       "Unable to create file \"" + temp_ / "existing.TLex" + "\": File exists"},
      {temp_ / "folder", {}, "Unable to create file \"" + temp_ / "folder" + "\": File exists"},
      {temp_ / "dangling.TLex",
       {},
       "Unable to create file \"" + temp_ / "dangling.TLex" + "\": File exists"},
      {absent, {}, "Unable to create file \"" + absent + "\": No such file or directory"},
      {"", {}, "Unable to create file \"\": No such file or directory"},
      {temp_ / "new.TLex",
       {.chunks = 0},
       "A lexicon needs at least one chunk per word and one table per chunk."},
      {temp_ / "new.TLex",
       {.tables = 0},
       "A lexicon needs at least one chunk per word and one table per chunk."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    EXPECT_EQ(MessageOf([&] { CreateLexicon(c.output, words, c.settings); }), c.message);
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
  }
}

TEST_F(CreateLexiconTest, ALibraryWithoutBindingWritesNothing) {
  // The library offers every reading entry point but none of the binding ones.
  EXPECT_EQ(InitializeEngineLibrary(TORVEK_READ_ONLY_ENGINE), 1);
  EXPECT_EQ(MissingEngineEntryPoint(), "");
  // The name reported is that of a missing function, and the message expected below repeats it, so
  // that a user can see what the library lacks. Reading is unaffected, as the check before this
  // one shows.
  EXPECT_EQ(MissingEngineWriteEntryPoint(), "sqlite3_bind_blob");
  EXPECT_EQ(EngineApi().bind_blob, nullptr);
  const WordList words = WordList::Read(WordListFile("apple\n"));
  const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
  EXPECT_EQ(MessageOf([&] { CreateLexicon(temp_ / "new.TLex", words, {}); }),
            Format("SQLite client library \"%s\" lacks the function sqlite3_bind_blob.",
                   TORVEK_READ_ONLY_ENGINE));
  EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before)
      << "the temporary file was left behind";
  // Still one, the reference of the test: the failed creation gave back its own and did not
  // release one too many.
  EXPECT_EQ(EngineReferenceCount(), 1);
  ReleaseEngineLibrary();
}

TEST_F(CreateLexiconTest, TheRealLibraryHasEveryWritingEntryPoint) {
  EXPECT_EQ(InitializeEngineLibrary(""), 1);
  EXPECT_EQ(MissingEngineWriteEntryPoint(), "");
  EXPECT_NE(EngineApi().bind_text, nullptr);
  EXPECT_NE(EngineApi().bind_int64, nullptr);
  ReleaseEngineLibrary();
  // The pointers lead into the library and would dangle once it is unloaded, so the release has to
  // clear them.
  EXPECT_EQ(EngineApi().bind_blob, nullptr) << "entry points outlived the library";
}

// Every allocation of the engine fails from the nth one on, for as long as the object lives; the
// engine that the tests link is the one the layer loads, so its allocator is theirs too.
class EngineAllocationsFail {
 public:
  // SQLite accepts a new allocator only while it is shut down, hence the shutdown before the
  // configuration and the initialization after it. No connection may be open at that point.
  explicit EngineAllocationsFail(int64_t nth) {
    sqlite3_initialize();
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &saved_);
    // A copy of the real methods with two replaced. Freeing and asking for sizes stay with the
    // original allocator, so blocks that it handed out before the failures began can still be
    // released.
    sqlite3_mem_methods failing = saved_;
    // The table takes plain C function pointers, so the lambda can capture nothing and the state
    // has to be static. It follows that only one such object may exist at a time.
    failing.xMalloc = [](int size) -> void* { return Fails() ? nullptr : saved_.xMalloc(size); };
    failing.xRealloc = [](void* memory, int size) -> void* {
      return Fails() ? nullptr : saved_.xRealloc(memory, size);
    };
    // The counters are set before the engine starts again, so the allocations of its
    // initialization are counted too. Count therefore starts from the same point in each object,
    // which makes a position found in one run usable in the next.
    count_ = 0;
    fail_from_ = nth;
    sqlite3_config(SQLITE_CONFIG_MALLOC, &failing);
    sqlite3_initialize();
  }
  ~EngineAllocationsFail() {
    // The same order backwards: shut down, restore, start again. Without it the later tests would
    // run with an allocator that fails.
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_MALLOC, &saved_);
    sqlite3_initialize();
  }
  EngineAllocationsFail(const EngineAllocationsFail&) = delete;
  EngineAllocationsFail& operator=(const EngineAllocationsFail&) = delete;

  // The allocations asked for so far.
  static int64_t Count() { return count_; }

 private:
  // Counts requests to allocate and to reallocate alike. With nth = 20 the first 19 are served,
  // and the 20th and all that follow fail, as when memory is really used up. With INT64_MAX none
  // fails and the object merely counts.
  static bool Fails() { return ++count_ >= fail_from_; }

  static inline sqlite3_mem_methods saved_{};
  static inline int64_t count_ = 0;
  static inline int64_t fail_from_ = 0;
};

// The message of the error the action throws and, for a stream error, the detail that torvek-cli
// prints; both empty when it throws none.
struct Failure {
  std::string message;
  std::string detail;
};
template <class Action>
Failure FailureOf(Action&& action) {
  // The stream error is caught first because its handler keeps the detail; a handler for a more
  // general type placed before it could take the error and lose that part.
  try {
    action();
  } catch (const EStreamError& error) {
    return {error.what(), error.Detail()};
  } catch (const Exception& error) {
    return {error.what(), ""};
  }
  return {};
}

std::string ManyWords(int count) {
  std::string text;
  // Gives "w0", "w1" and so on, one to a line: valid, different from one another and already in
  // lower case, so the list is accepted and its length alone decides how much work a creation is.
  for (int i = 0; i < count; ++i) text.append("w").append(std::to_string(i)).append("\n");
  return text;
}

TEST_F(CreateLexiconTest, AFailedFlushOrLinkLeavesNothingBesideTheTarget) {
  const WordList words = WordList::Read(WordListFile(ManyWords(500)));
  const std::string output = temp_ / "new.TLex";
  struct Case {
    const char* label;
    testing::Fault fault;
    int error;
    std::string message;
    std::string detail;  // of a stream error
  };
  // A failed flush means that data did not reach the disk and is a stream error, whose detail
  // names the target and the cause. A failed link means that the finished file could not get its
  // name, so it is an error of creating the file, and that kind carries its cause in the message
  // and has no detail.
  const Case cases[] = {
      {"the flush of the file", testing::Fault::kFsync, EIO, "Stream write error",
       "Unable to write \"" + output + "\": Input/output error"},
      {"the link", testing::Fault::kRename, EIO,
       "Unable to create file \"" + output + "\": Input/output error", ""},
      {"the link, on a full disk", testing::Fault::kRename, ENOSPC,
       "Unable to create file \"" + output + "\": No space left on device", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    // Set up after the first snapshot, to fail the first call of its kind with the given error.
    // The object ends with the loop body, so the next case starts without it.
    const testing::InjectedFault fault(c.fault, 1, c.error);
    const Failure failure = FailureOf([&] { CreateLexicon(output, words, {}); });
    // Without this check the test could pass for a wrong reason, or fail without a hint, if
    // creation no longer made the call that is meant to fail.
    EXPECT_TRUE(fault.Fired());
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.detail, c.detail);
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

TEST_F(CreateLexiconTest, AWriteOfTheEngineThatFailsIsAStreamErrorAndLeavesNothing) {
  const WordList words = WordList::Read(WordListFile(ManyWords(500)));
  const std::string output = temp_ / "new.TLex";
  const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
  // A file size limit stops the engine's writes with EFBIG once the file has 64 pages; the signal
  // that would end the process is ignored meanwhile, as nohup leaves it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Lowers the soft limit and leaves the hard one, because a process without privileges may raise
  // the soft limit again but not the hard one. 64 pages of 4096 bytes are 262144 bytes.
  rlimit limited = saved;
  limited.rlim_cur = 64 * 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Failure failure = FailureOf([&] { CreateLexicon(output, words, {}); });
  // Limit and signal are restored before the first expectation, since both belong to the whole
  // process: a log that the test itself writes to a file would be under the limit as well.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(failure.message, "Stream write error");
  // The detail has the system's cause, EFBIG, and the name the user asked for, not that of the
  // temporary file that was being written.
  EXPECT_EQ(failure.detail, "Unable to write \"" + output + "\": File too large");
  EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
  EXPECT_EQ(EngineReferenceCount(), 0);
}

TEST_F(CreateLexiconTest, WhenTheEngineRunsOutOfMemoryItSaysSoAndLeavesNothing) {
  const WordList words = WordList::Read(WordListFile(ManyWords(2000)));
  int64_t total = 0;
  {
    // A first run in which nothing fails measures how many allocations a creation needs, so that
    // the positions below can be spread over its whole course.
    const EngineAllocationsFail counting(INT64_MAX);
    CreateLexicon(temp_ / "counted.TLex", words, {});
    total = EngineAllocationsFail::Count();
  }
  // Removed so that the directory is again as it was before the measuring run, with nothing but
  // the word list in it.
  ASSERT_EQ(unlink((temp_ / "counted.TLex").c_str()), 0);
  // Makes sure that the positions below are sensible: total - 20 has to be positive, and the
  // fractions have to lie apart. For a total of 1600 they would be 1, 20, 400, 800, 1200, 1500 and
  // 1580.
  ASSERT_GT(total, 100);
  // From the opening, through the tables, the rows and the index, to the commit.
  for (const int64_t nth : {int64_t{1}, int64_t{20}, total / 4, total / 2, total * 3 / 4,
                            total - total / 16, total - 20}) {
    SCOPED_TRACE(nth);
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    std::string message;
    {
      // The block ends before the results are checked, so the engine has its own allocator back by
      // then.
      const EngineAllocationsFail failing(nth);
      message = MessageOf([&] { CreateLexicon(temp_ / "new.TLex", words, {}); });
    }
    // The same message at each position: running out of memory is not reported as an error of
    // whichever statement was being executed.
    EXPECT_EQ(message, "Out of memory");
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

TEST_F(CreateLexiconTest, WhatTookTheNameMeanwhileIsLeftAsItIs) {
  // So many words make the creation last long enough for this thread to notice the temporary file
  // and take the name before the work is finished.
  const std::string list = WordListFile(ManyWords(20000));
  const WordList words = WordList::Read(list);
  const std::string output = temp_ / "new.TLex";
  struct Case {
    const char* label;
    std::function<void()> take_name;
    std::string left;  // in the snapshot of the directory
  };
  const Case cases[] = {
      {"a file", [&] { testing::WriteFile(output, "mine"); }, "mine"},
      {"a link that leads nowhere", [&] { ASSERT_EQ(symlink("nowhere", output.c_str()), 0); },
       "<not a file>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string message;
    // The message is written by the creating thread and read here after the join, so the two
    // threads do not touch it at the same time.
    std::thread creator([&] { message = MessageOf([&] { CreateLexicon(output, words, {}); }); });
    // Another program takes the name as soon as the work has begun.
    bool begun = false;
    // Waits at least 30 seconds in all, one millisecond at a time, until a temporary file shows
    // that the target was found free and the work has begun. If the name were taken earlier, the
    // plain "File exists" would be the result and the later check would go untested.
    for (int poll = 0; poll < 30000 && !begun; ++poll) {
      for (const std::string& name : temp_.Entries()) {
        begun = begun || name.starts_with(kTemporaryNamePrefix);
      }
      if (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    c.take_name();
    // Joined before the expectations, whether or not the work was seen to begin: a thread object
    // destroyed while still joinable ends the whole program.
    creator.join();
    EXPECT_TRUE(begun);
    EXPECT_EQ(message, "Unable to create file \"" + output +
                           "\": Another file took that name meanwhile; it was left as it is");
    // Exactly two entries, which shows both that the newcomer kept its content and that the
    // temporary file is gone. A link that leads nowhere has no content, so the snapshot has a
    // fixed text in its place.
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()),
              (testing::DirectorySnapshot{{list, ManyWords(20000)}, {output, c.left}}));
    EXPECT_EQ(EngineReferenceCount(), 0);
    // Frees the name for the next case, whose creation would otherwise be refused at once.
    unlink(output.c_str());
  }
}

// The key report against key assembly.

class KeyReportTest : public EngineTest {
 protected:
  // Each chunk holds its own name, "word:iteration", so its length is known; big has a table.
  void SetUp() override {
    // The lengths follow from the names: "apple:1" has 7 bytes, "pie:1" 5 and "t:1" 3. The word
    // gap lacks iteration 2, hollow has a chunk without bytes, and big has 300 bytes, one table
    // and a rest of 44.
    ExecuteSql(lexicon_,
               std::string(kMetadataTable) + kChunksTable +
                   "CREATE TABLE t(word, iteration);"
                   "INSERT INTO t VALUES ('apple',1),('apple',2),('pie',1),('pie',2),('pie',3),"
                   "('gap',1),('gap',3),('don',1),('t',1),('caf',1);"
                   "INSERT INTO chunks SELECT word, iteration, CAST(word || ':' || iteration AS "
                   "BLOB) FROM t;"
                   "INSERT INTO chunks VALUES ('hollow',1,x''),('big',1,zeroblob(300));");
  }

  TempDir temp_;
  // Declared after temp_, because members are initialized in the order of their declaration and
  // this path is built from the directory.
  const std::string lexicon_ = temp_ / "words.TLex";
};

TEST_F(KeyReportTest, FollowsKeyAssemblyOccurrenceByOccurrence) {
  struct Expected {
    std::string word;
    int64_t occurrence;
    int32_t chunk_count;
    int32_t iteration;
    bool found;
    int64_t bytes;
  };
  struct Case {
    std::string phrase;
    std::vector<Expected> lines;
  };
  // The iteration is (occurrence - 1) modulo the chunk count, plus 1, so the fourth pie of 3
  // chunks uses 1 again. With two chunks, the second gap asks for 2, which does not exist. A word
  // without chunks has count and iteration 0. A found chunk may have 0 bytes, as hollow does,
  // which differs from one not found. Apostrophe and é separate words, so "don't" is don and t.
  const Case cases[] = {
      {"", {}},
      {" ,.!", {}},
      {"don't", {{"don", 1, 1, 1, true, 5}, {"t", 1, 1, 1, true, 3}}},
      {"café", {{"caf", 1, 1, 1, true, 5}}},
      {"PIE pie Pie pie!",
       {{"pie", 1, 3, 1, true, 5},
        {"pie", 2, 3, 2, true, 5},
        {"pie", 3, 3, 3, true, 5},
        {"pie", 4, 3, 1, true, 5}}},
      {"apple zebra apple zebra",
       {{"apple", 1, 2, 1, true, 7},
        {"zebra", 1, 0, 0, false, 0},
        {"apple", 2, 2, 2, true, 7},
        {"zebra", 2, 0, 0, false, 0}}},
      {"gap gap gap",
       {{"gap", 1, 2, 1, true, 5}, {"gap", 2, 2, 2, false, 0}, {"gap", 3, 2, 1, true, 5}}},
      {"hollow big", {{"hollow", 1, 1, 1, true, 0}, {"big", 1, 1, 1, true, 300}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    const KeyReport report = ReportKey(c.phrase, lexicon_);
    // An ASSERT, since the loop below uses the same index for both vectors.
    ASSERT_EQ(report.lines.size(), c.lines.size());
    int64_t sum = 0;
    for (size_t i = 0; i < c.lines.size(); ++i) {
      const KeyReportLine& got = report.lines[i];
      const Expected& expected = c.lines[i];
      EXPECT_EQ(got.word.View(), expected.word) << i;
      EXPECT_EQ(got.occurrence, expected.occurrence) << i;
      EXPECT_EQ(got.chunk_count, expected.chunk_count) << i;
      EXPECT_EQ(got.iteration, expected.iteration) << i;
      EXPECT_EQ(got.found, expected.found) << i;
      EXPECT_EQ(got.bytes, expected.bytes) << i;
      sum += got.bytes;
    }
    // The real key is the measure: the report has to agree with it in total as well as line by
    // line. This would catch a change to the choice of iterations made in one of the two and not
    // in the other.
    const ByteBuffer key = AssembleKey(c.phrase, lexicon_);
    EXPECT_EQ(report.key_bytes, key.Size());
    EXPECT_EQ(report.key_bytes, sum);
    // Counts whole tables, as the division drops the rest: the 300 bytes of "hollow big" are 1
    // table, and the 14 bytes of the phrase with apple and zebra are 0.
    EXPECT_EQ(report.tables, key.Size() / 256);
    EXPECT_EQ(EngineReferenceCount(), 0) << "the lexicon was not closed";
  }
}

TEST_F(KeyReportTest, AnUnusableLexiconReportsItsErrorEvenForAPhraseWithoutWords) {
  const std::string missing = temp_ / "missing.TLex";
  for (const std::string& path : {std::string(), missing}) {
    SCOPED_TRACE(path);
    // Compares the two messages with each other and not with a fixed text, so the report stays in
    // step with key assembly whatever the wording. The phrase has no word, so the lexicon must be
    // opened even though nothing is looked up in it.
    EXPECT_EQ(MessageOf([&] { ReportKey("?!", path); }),
              MessageOf([&] { AssembleKey("?!", path); }));
    // Two calls that both succeed would give two empty messages and pass the comparison above, so
    // this makes sure that there was an error.
    EXPECT_FALSE(MessageOf([&] { ReportKey("?!", path); }).empty());
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

}  // namespace
}  // namespace torvek
