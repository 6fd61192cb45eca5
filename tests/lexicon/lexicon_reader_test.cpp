// SPDX-License-Identifier: GPL-3.0-or-later
// The lexicon reader: metadata texts, chunk counts and data, and what bad files do.
#include "lexicon/lexicon_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "lexicon/engine_library.h"
#include "lexicon/key_assembly.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::EngineTest;
using testing::ExecuteSql;
using testing::TempDir;

using testing::kChunksTable;
using testing::kMetadataTable;
using testing::MessageOf;

// The length is passed explicitly, so zero bytes inside the data do not cut the text short.
std::string AsText(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()),
                     static_cast<size_t>(buffer.Size()));
}

using LexiconReaderTest = testing::LexiconFileTest;

TEST_F(LexiconReaderTest, MetadataIsFoundByExactKeyAndNullReadsAsEmpty) {
  struct Case {
    const char* label;
    const char* rows;
    MetadataKey key;
    MetadataValue expected;
  };
  // A row with a NULL value counts as found with an empty text, unlike a missing row. Of two rows
  // with one key the first inserted is given, and "title" does not match the key Title.
  const Case cases[] = {
      {"present",
       "('Title','Words'),('Notes','Zoë ✓\nline two')",
       MetadataKey::kNotes,
       {true, "Zoë ✓\nline two"}},
      {"missing row", "('Title','Words'),('Notes','n')", MetadataKey::kAuthor, {false, ""}},
      {"others still found",
       "('Title','Words'),('Notes','n')",
       MetadataKey::kTitle,
       {true, "Words"}},
      {"NULL value", "('Author',NULL)", MetadataKey::kAuthor, {true, ""}},
      {"duplicated key",
       "('Title','first'),('Title','second')",
       MetadataKey::kTitle,
       {true, "first"}},
      {"wrong case", "('title','lower')", MetadataKey::kTitle, {false, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto reader =
        OpenLexicon(Make(std::string(kMetadataTable) + "INSERT INTO metadata VALUES" + c.rows));
    const MetadataValue value = ReadMetadataValue(*reader, c.key);
    EXPECT_EQ(value.found, c.expected.found);
    EXPECT_EQ(value.value, c.expected.value);
    // Ownership of the reader goes to CloseLexicon. The fixture's TearDown expects no engine
    // reference to remain, so each reader opened in a test has to be given back.
    CloseLexicon(std::move(reader));
  }
}

TEST_F(LexiconReaderTest, ChunksAreCountedByIterationAndFetchedByNumber) {
  struct Fetch {
    int32_t iteration;
    const char* appended;
  };
  struct Case {
    const char* label;
    const char* rows;
    const char* word;
    int32_t count;
    std::vector<Fetch> fetches;
  };
  // The count is of rows whose iteration is not NULL, not the highest number. With rows 2 and 3
  // only it is 2, yet chunk 1 is absent and appends nothing; with row 1 stored twice it is also 2,
  // and fetching 1 gives the first row alone. Words match by exact case.
  const Case cases[] = {
      {"rows 1 to 3",
       "('apple',1,'a1'),('apple',2,'a2'),('apple',3,'a3'),('pie',1,'p1')",
       "apple",
       3,
       {{3, "a3"}, {1, "a1"}}},
      {"rows 2 and 3 only", "('apple',2,'a2'),('apple',3,'a3')", "apple", 2, {{1, ""}, {2, "a2"}}},
      {"NULL iteration", "('apple',NULL,'an'),('apple',1,'a1')", "apple", 1, {{1, "a1"}}},
      {"duplicated row", "('apple',1,'first'),('apple',1,'second')", "apple", 2, {{1, "first"}}},
      {"stored upper case", "('Apple',1,'A1')", "apple", 0, {{1, ""}}},
      {"empty and NULL data", "('apple',1,''),('apple',2,NULL)", "apple", 2, {{1, ""}, {2, ""}}},
      {"quote in the word", "('o''neil',1,'q1')", "o'neil", 1, {{1, "q1"}}},
      {"unknown word", "('apple',1,'a1')", "pear", 0, {{1, ""}}},
  };
  // The rows go through an untyped table t first, and ORDER BY rowid copies them in the order
  // written, so "first" really precedes "second" in the duplicated case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Stored as blobs, so the bytes read back are exactly the quoted texts.
    auto reader =
        OpenLexicon(Make(std::string(kChunksTable) +
                         "CREATE TABLE t(word, iteration, data); INSERT INTO t VALUES" + c.rows +
                         "; INSERT INTO chunks SELECT word, iteration, CAST(data AS "
                         "BLOB) FROM t ORDER BY rowid;"));
    EXPECT_EQ(CountChunks(*reader, c.word), c.count);
    for (const Fetch& fetch : c.fetches) {
      ByteBuffer key_stream(true);
      // The marker written beforehand shows that AppendChunk adds to the buffer instead of
      // replacing it: fetching chunk 3 of the first case gives "<a3", and a missing chunk leaves
      // "<".
      key_stream.Write("<", 1);
      AppendChunk(*reader, c.word, fetch.iteration, key_stream);
      EXPECT_EQ(AsText(key_stream), std::string("<") + fetch.appended) << fetch.iteration;
    }
    CloseLexicon(std::move(reader));
  }
}

TEST_F(LexiconReaderTest, StatementsQuoteTheWordAndWriteTheIterationInDecimal) {
  EXPECT_EQ(CountChunksStatement("apple").View(),
            "SELECT COUNT(iteration) FROM chunks WHERE word='apple'");
  EXPECT_EQ(AppendChunkStatement("apple", 2).View(),
            "SELECT data FROM chunks WHERE word='apple' AND iteration=2");
  EXPECT_EQ(CountChunksStatement("it's").View(),
            "SELECT COUNT(iteration) FROM chunks WHERE word='it''s'");
  // A word of two quotes has each one doubled, making four, and the enclosing pair brings the
  // literal to six. The number 1024 is written without a group separator, which would break the
  // SQL.
  EXPECT_EQ(AppendChunkStatement("''", 1024).View(),
            "SELECT data FROM chunks WHERE word='''''' AND iteration=1024");
}

TEST_F(LexiconReaderTest, DataIsReadAccordingToItsDeclaredTypeOrElseItsValue) {
  // UTF-16 in machine order, as the wide text kind gives it.
  const auto wide_bytes = [](std::u16string_view wide) {
    // Each UTF-16 unit takes two bytes, and the memory is copied as it lies, so the expected bytes
    // follow the byte order of the machine running the test.
    std::string bytes(wide.size() * sizeof(char16_t), '\0');
    std::memcpy(bytes.data(), wide.data(), bytes.size());
    return bytes;
  };
  struct Case {
    const char* declared;
    const char* value;
    std::optional<std::string> bytes;  // none: the read is refused
  };
  // A recognized declared type decides alone, in any letter case and with a size such as (4096)
  // ignored: BLOB takes stored text, while VARCHAR refuses even a blob. With no type, or an
  // unrecognized one such as JSON, the stored value decides and only a blob is taken. In the
  // malformed NCLOB case the byte FF becomes one U+FFFD and the cut-off sequence E2 82 becomes
  // two, one for each byte. The BLOB case passes its length of 3 because its first byte is zero.
  const Case cases[] = {
      {"BLOB", "X'00FF10'", std::string("\x00\xff\x10", 3)},
      {"blob(4096)", "'stored as text'", "stored as text"},
      {"TEXT", "'héllo'", "héllo"},
      {"CLOB", "X'616263'", "abc"},
      {"NCLOB", "'é€😀'", wide_bytes(u"é€😀")},
      {"NCLOB", "X'61FF62E282'", wide_bytes(u"a\uFFFDb\uFFFD\uFFFD")},
      {"VARCHAR", "X'01'", std::nullopt},
      {"INTEGER", "5", std::nullopt},
      {"", "X'0102'", "\x01\x02"},
      {"", "'text'", std::nullopt},
      {"", "7", std::nullopt},
      {"", "NULL", std::nullopt},
      {"JSON", "X'AA'", "\xaa"},
      {"JSON", "1.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declared) + " " + c.value);
    auto reader =
        OpenLexicon(Make(std::string("CREATE TABLE chunks(word, iteration, data ") + c.declared +
                         "); INSERT INTO chunks VALUES('w',1," + c.value + ");"));
    ByteBuffer key_stream(true);
    const std::string message = MessageOf([&] { AppendChunk(*reader, "w", 1, key_stream); });
    // An accepted value is compared byte for byte; a refused one must give this exact text,
    // without the connection's frame.
    if (c.bytes) {
      EXPECT_EQ(message, "");
      EXPECT_EQ(AsText(key_stream), *c.bytes);
    } else {
      EXPECT_EQ(message, "Invalid type cast");
    }
    CloseLexicon(std::move(reader));
  }
}

// Each bad file gives its message, is left byte for byte as it was, and nothing appears beside it.
class BadLexicon : public LexiconReaderTest {
 protected:
  // kChoose opens the lexicon and reads its metadata in separate steps, while kAssembleKey makes a
  // single call that does its own opening.
  enum class Use { kChoose, kAssembleKey };
  struct Case {
    const char* label;
    // A function instead of a path, so that the file is made when its turn in the loop comes, just
    // before the snapshot is taken.
    std::function<std::string()> make;
    Use use;
    bool opens;  // for kChoose: the error comes from the first statement, not the open
    std::string message;
    bool exact;  // otherwise the engine's text in the frame, holding `message`
  };

  // The extra SQL runs last, on the finished tables. WAL mode set this way is recorded in the
  // database file, so it is still in force when the reader opens it.
  std::string MakeValid(const std::string& extra_sql = "") {
    return Make(std::string(kMetadataTable) + kChunksTable +
                "INSERT INTO metadata VALUES('Title','Kept');"
                "INSERT INTO chunks VALUES('apple',1,X'0102');" +
                extra_sql);
  }
  // Pages of padding first, so that the lexicon's own tables lie at the far end of the file.
  std::string MakePadded() {
    return Make(
        "CREATE TABLE pad(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
        "i < 20) INSERT INTO pad SELECT randomblob(3000) FROM n;" +
        std::string(kMetadataTable) + "INSERT INTO metadata VALUES('Title','Kept');" +
        kChunksTable + "INSERT INTO chunks VALUES('apple',1,X'0102');");
  }

  // A valid lexicon with a hot journal beside it, left by a writer killed in mid-change.
  std::string MakeHot(const std::string& path) {
    // The caller picks the path, not Make, because the expected message contains it and is built
    // before the file exists.
    ExecuteSql(path, std::string(kMetadataTable) + kChunksTable + testing::kChunksIndex +
                         "INSERT INTO metadata VALUES('Title','Kept');"
                         "INSERT INTO chunks VALUES('apple',1,X'0102');");
    testing::LeaveHotJournal(path);
    return path;
  }
  // The path appears as it is between double quotes, but the command needs a word the shell reads
  // back as the same path. A plain name stands unchanged; for "it's hot.TLex" the word is wrapped
  // in single quotes and the inner quote becomes '\''.
  static std::string HotJournalMessage(const std::string& path, const std::string& shell_word) {
    return "TSQLite3Connection : the lexicon \"" + path +
           "\" holds an unfinished change, left by a program that stopped while writing it; its "
           "journal \"" +
           path +
           "-journal\" can undo the change, but only a program that may write the lexicon can do "
           "that. Open it once with one, such as sqlite3 " +
           shell_word +
           " 'PRAGMA integrity_check', which rolls the change back. Do not remove the journal "
           "instead: the lexicon would keep whatever part of the change had reached it, and "
           "could be damaged.";
  }

  // Runs the use and gives the message, or empty when it succeeded; `opened` tells how far it got.
  std::string Run(const Case& c, const std::string& path, bool& opened) {
    opened = false;
    // Returns with `opened` still false even on success, as AssembleKey does not show how far it
    // got. The test therefore looks at the flag for kChoose only.
    if (c.use == Use::kAssembleKey) return MessageOf([&] { AssembleKey("apple", path); });
    std::unique_ptr<LexiconReader> reader;
    // When opening fails the reader stays null, so the early return leaves nothing to close.
    const std::string open_message = MessageOf([&] { reader = OpenLexicon(path); });
    if (!open_message.empty()) return open_message;
    opened = true;
    // The first failing read ends the lambda and the later keys are not tried. MessageOf has
    // caught the error by then, so the reader is still closed below.
    const std::string message = MessageOf([&] {
      for (const MetadataKey key : {MetadataKey::kTitle, MetadataKey::kAuthor, MetadataKey::kNotes})
        ReadMetadataValue(*reader, key);
    });
    CloseLexicon(std::move(reader));
    return message;
  }
};

TEST_F(BadLexicon, GivesItsMessageChangesNothingAndCreatesNothing) {
  const std::string wal_message =
      "TSQLite3Connection : database is in WAL journal mode, which cannot be read without "
      "creating files beside it; convert it with PRAGMA journal_mode=DELETE";
  const Case cases[] = {
      {"empty path", [] { return std::string(); }, Use::kChoose, false,
       "Database connect string (DatabaseName) not filled in!", true},
      {"empty path, key", [] { return std::string(); }, Use::kAssembleKey, false,
       "Database connect string (DatabaseName) not filled in!", true},
      {"no such file", [this] { return temp_ / "missing.TLex"; }, Use::kChoose, false,
       "unable to open database file", false},
      {"no such file, key", [this] { return temp_ / "missing.TLex"; }, Use::kAssembleKey, false,
       "unable to open database file", false},
      {"directory",
       [this] {
         // The directory case expects an empty text and is not exact, so any error from the engine
         // in the usual frame will do.
         mkdir((temp_ / "folder.TLex").c_str(), 0755);
         return temp_ / "folder.TLex";
       },
       Use::kChoose, false, "", false},
      {"not a database",
       [this] {
         testing::WriteFile(temp_ / "notes.txt", "plain text, long enough to look at\n");
         return temp_ / "notes.txt";
       },
       Use::kChoose, false, "file is not a database", false},
      {"truncated",
       [this] {
         const std::string path = MakePadded();
         // Keeps the first 8192 bytes, two pages of 4096. The schema at the start still names the
         // tables, but their pages have been cut off.
         if (truncate(path.c_str(), 8192) != 0) ADD_FAILURE() << "truncate failed";
         return path;
       },
       Use::kChoose, false, "malformed", false},
      {"corrupted chunks page",
       [this] {
         const std::string path = MakePadded();
         struct stat status {};
         stat(path.c_str(), &status);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         // The chunks table is created last, so its page is the final 4096 bytes. Filling it with
         // FF leaves no valid page header, while the schema and the metadata stay readable; that
         // is why this case assembles a key. The stream closes when the lambda returns, before the
         // file is read.
         file.seekp(status.st_size - 4096);
         file << std::string(4096, '\xff');
         return path;
       },
       Use::kAssembleKey, false, "malformed", false},
      {"no metadata table", [this] { return Make(kChunksTable); }, Use::kChoose, true,
       "no such table: metadata", false},
      {"no chunks table", [this] { return Make(kMetadataTable); }, Use::kAssembleKey, false,
       "no such table: chunks", false},
      {"data of a kind that is no blob",
       [this] {
         return Make(std::string(kMetadataTable) +
                     "CREATE TABLE chunks(word TEXT, iteration INTEGER, data INTEGER);"
                     "INSERT INTO chunks VALUES('apple',1,7);");
       },
       Use::kAssembleKey, false, "Invalid type cast", true},
      {"read-only file",
       [this] {
         // An exact, empty message means success: a file without write permission must still yield
         // its key.
         const std::string path = MakeValid();
         chmod(path.c_str(), 0444);
         return path;
       },
       Use::kAssembleKey, false, "", true},
      {"WAL mode", [this] { return MakeValid("PRAGMA journal_mode=WAL;"); }, Use::kChoose, false,
       wal_message, true},
      {"WAL mode, key", [this] { return MakeValid("PRAGMA journal_mode=WAL;"); }, Use::kAssembleKey,
       false, wal_message, true},
      {"hot journal", [this] { return MakeHot(temp_ / "hot.TLex"); }, Use::kChoose, false,
       HotJournalMessage(temp_ / "hot.TLex", temp_ / "hot.TLex"), true},
      {"hot journal, key, a name to quote", [this] { return MakeHot(temp_ / "it's hot.TLex"); },
       Use::kAssembleKey, false,
       HotJournalMessage(temp_ / "it's hot.TLex",
                         std::string("'").append(temp_ / "it'\\''s hot.TLex'")),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = c.make();
    // Taken after the case's file is made and before it is used, so only what the reader does can
    // show as a difference. Files from earlier cases are still in the directory and are compared
    // as well.
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    bool opened = false;
    const std::string message = Run(c, path, opened);
    if (c.exact) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_TRUE(message.starts_with("TSQLite3Connection : ")) << message;
      // Asks for some text after the frame. For an expected text that is empty, the search below
      // succeeds at once, so this check is the one that counts.
      EXPECT_GT(message.size(), std::strlen("TSQLite3Connection : ")) << message;
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    if (c.use == Use::kChoose) {
      // Tells a file refused at opening from one that fails at its first statement: a lexicon
      // without a metadata table opens, and the missing table shows only when it is read.
      EXPECT_EQ(opened, c.opens);
    }
    // Compares names as well as contents, so a "-journal" or "-wal" file created beside the
    // lexicon fails the case just as a changed byte does.
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

TEST_F(BadLexicon, AHotJournalIsGoneOnceAWriterHasRolledItBack) {
  const std::string path = temp_ / "hot.TLex";
  MakeHot(path);
  // Shows first that the lexicon is refused in this state; otherwise the success further down
  // would prove nothing about the rollback.
  ASSERT_NE(MessageOf([&] { AssembleKey("apple", path); }), "");
  // What the message advises: the engine, allowed to write, rolls the change back as it reads.
  ExecuteSql(path, "PRAGMA integrity_check;");
  // In DELETE journal mode a rollback ends with the removal of the journal, so its absence shows
  // that the engine finished.
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  auto reader = OpenLexicon(path);
  const MetadataValue title = ReadMetadataValue(*reader, MetadataKey::kTitle);
  CloseLexicon(std::move(reader));
  // The killed writer had set every metadata value to 'changed', so reading "Kept" shows that the
  // original page was restored.
  EXPECT_EQ(title.value, "Kept") << "the change was not rolled back";
  // The stored chunk is X'0102', two bytes.
  EXPECT_EQ(AssembleKey("apple", path).Size(), 2);
}

TEST_F(LexiconReaderTest, OnlyOrdinaryTablesOfStoredRowsAreRead) {
  std::string not_run;
  for (const testing::SchemaKindCase& c : testing::RunnableSchemaKindCases(&not_run)) {
    SCOPED_TRACE(c.label);
    const std::string path = Make(c.sql);
    const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
    // Chosen as the window chooses it, and used for a key.
    EXPECT_EQ(MessageOf([&] {
                auto reader = OpenLexicon(path);
                ReadMetadataValue(*reader, MetadataKey::kTitle);
                CloseLexicon(std::move(reader));
              }),
              c.reader_error);
    int64_t key_bytes = -1;
    // Assembling a key must be refused with the same text as choosing the lexicon, so both ways in
    // apply the same rule.
    EXPECT_EQ(MessageOf([&] { key_bytes = AssembleKey("apple", path).Size(); }), c.reader_error);
    if (c.reader_error.empty()) {
      // The word apple has one chunk of one table, hence 256 bytes. A refused case leaves the -1.
      EXPECT_EQ(key_bytes, 256);
    }
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
  // Comes after the loop, so the cases the engine can run have been checked by now. A failure
  // already recorded still makes the test fail; the skip only reports what was left out.
  if (!not_run.empty()) GTEST_SKIP() << "cases not run: " << not_run;
}

}  // namespace
}  // namespace torvek
