// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the lexicon tests.
#include "lexicon_fixture.h"

#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "base/exception.h"
#include "lexicon/engine_library.h"

namespace torvek::testing {

namespace fs = std::filesystem;

void ExecuteSql(const std::string& database_path, const std::string& sql) {
  sqlite3* db = nullptr;
  // SQLite usually hands out a handle even when opening fails, so it is closed on this path too.
  if (sqlite3_open(database_path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create fixture " + database_path);
  }
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases it, and the handle is closed before the
  // throw, so a failing statement leaks neither. The pointer stays null when no error text was
  // given.
  const std::string text = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (result != SQLITE_OK) throw std::runtime_error("fixture SQL failed: " + text);
}

void WriteFile(const std::string& path, std::string_view contents) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the caller goes on to read it.
  std::ofstream(path, std::ios::binary) << contents;
}

DirectorySnapshot Snapshot(const std::string& directory) {
  DirectorySnapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    // Directories get this fixed text, so one that appears or vanishes still changes the snapshot.
    std::string contents = "<not a file>";
    if (entry.is_regular_file()) {
      std::ostringstream bytes;
      // Inserting the buffer of an empty file sets the fail bit on the string stream, but str()
      // still gives the empty text wanted here.
      bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
      contents = bytes.str();
    }
    snapshot[entry.path().string()] = contents;
  }
  return snapshot;
}

void LeaveHotJournal(const std::string& database_path) {
  // The writer has to be a separate process: SIGKILL then stops it with no chance to roll back or
  // close, and its file locks vanish with it, while the test process lives on.
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    sqlite3* db = nullptr;
    sqlite3_open(database_path.c_str(), &db);
    // The transaction is never committed. Its 100 rows of 2000 random bytes come to 200,000 bytes,
    // far more than a one-page cache holds, so SQLite must write changed pages to the database
    // before the end, and has to save the originals in the journal first.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=DELETE; PRAGMA cache_size=1; BEGIN;"
                 "UPDATE metadata SET value = 'changed';"
                 "CREATE TABLE filler(x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                 "FROM n WHERE i < 100) INSERT INTO filler SELECT randomblob(2000) FROM n;",
                 nullptr, nullptr, nullptr);
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  struct stat journal {};
  // Confirms that the child died by a signal instead of reaching _exit, and that the journal
  // exists and is not empty. SQLite does not take an empty journal as hot, so without the size
  // test a case could pass without the state it is meant to cover.
  if (!WIFSIGNALED(status) || ::stat((database_path + "-journal").c_str(), &journal) != 0 ||
      journal.st_size == 0) {
    throw std::runtime_error("no hot journal was left beside " + database_path);
  }
}

bool EngineHasModule(const std::string& module) {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_stmt* statement = nullptr;
  // The list of modules is queried as a table, so the name can be bound as a parameter. A row
  // comes back only when the engine has the module.
  sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_module_list WHERE name = ?1", -1, &statement,
                     nullptr);
  sqlite3_bind_text(statement, 1, module.c_str(), -1, SQLITE_TRANSIENT);
  const bool found = sqlite3_step(statement) == SQLITE_ROW;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return found;
}

std::vector<SchemaKindCase> SchemaKindCases() {
  std::string table = "X'";
  for (int i = 0; i < 256; ++i) {
    char digits[3];
    // Each entry is its index plus one, modulo 256: 01, 02, ... ff, 00. That is a permutation
    // other than the identity. The buffer holds two digits and the terminating zero.
    std::snprintf(digits, sizeof digits, "%02x", (i + 1) % 256);
    table += digits;
  }
  table += "'";
  const std::string metadata =
      std::string(kMetadataTable) + "INSERT INTO metadata VALUES ('Title', 'Kept');";
  const std::string row =
      "INSERT INTO chunks(word, iteration, data) VALUES ('apple', 1, " + table + ");";
  const std::string chunks = std::string(kChunksTable) + kChunksIndex + row;
  // The expected texts are put together from these parts. The reader's error is the frame plus a
  // lower-case sentence; the line from lexicon check is the same sentence with a capital, ending
  // in the refused clause.
  const std::string changing = ": its rows could change from one reading to the next";
  const std::string refused = ", so every reader refuses the lexicon.";
  const std::string frame = "TSQLite3Connection : ";
  // Applies to virtual generated columns, which is also what SQLite makes of "data BLOB AS (raw)"
  // with no keyword. The same column marked STORED has its values in the file and is accepted.
  const std::string computed =
      " is a generated column, computed at each reading rather than stored: its values could "
      "change with the engine that computes them";
  const std::string trigger =
      ": any change to the lexicon runs it, and it could rewrite key material already in use";
  // A virtual table whose module no engine has: its schema entry is written by hand.
  const std::string unknown_module =
      std::string(kChunksTable) + row +
      "PRAGMA writable_schema=ON; UPDATE sqlite_master SET rootpage = 0, sql = 'CREATE VIRTUAL "
      "TABLE chunks USING nosuchmodule(word, iteration, data)' WHERE name = 'chunks';"
      "PRAGMA writable_schema=OFF;";
  // The reader stops at one problem, whereas lexicon check lists them in turn: the last case has
  // three lines but its reader error names just the trigger. Table and column names match in any
  // letter case. A quote in a trigger name is escaped, so the name a"b is shown as "a\"b". The
  // module field is filled for fts5 and rtree only; the made-up module needs no support from the
  // engine, so its case runs everywhere.
  return {
      {"ordinary tables", metadata + chunks, "", "", {}},
      {"names in another case, generated columns beside the read ones, a stored one",
       "CREATE TABLE MetaData(Key TEXT, VALUE TEXT, size AS (length(value)));"
       "CREATE TABLE Chunks(WORD TEXT, raw BLOB, Iteration INTEGER, data BLOB AS (raw) STORED,"
       " tables AS (length(data) / 256) VIRTUAL);"
       "CREATE INDEX chunks_word_iteration ON chunks(word, iteration);"
       "INSERT INTO chunks(word, iteration, raw) VALUES ('apple', 1, " +
           table + ");",
       "",
       "",
       {}},
      {"chunks a view over random()",
       metadata +
           "CREATE TABLE words(word TEXT, iteration INTEGER);"
           "INSERT INTO words VALUES ('apple', 1);"
           "CREATE VIEW chunks AS SELECT word, iteration, randomblob(256) AS data FROM words;",
       "",
       frame + "table chunks is a view, not a table" + changing,
       {"Table chunks is a view, not a table" + changing + refused}},
      {"metadata a view",
       "CREATE VIEW metadata AS SELECT 'Title' AS key, hex(randomblob(4)) AS value;" + chunks,
       "",
       frame + "table metadata is a view, not a table" + changing,
       {"Table metadata is a view, not a table" + changing + refused}},
      {"chunks a virtual table of a module the engine lacks",
       metadata + unknown_module,
       "",
       frame + "table chunks is a virtual table, not an ordinary table" + changing,
       {"Table chunks is a virtual table, not an ordinary table" + changing + refused}},
      {"chunks a full-text table",
       metadata + "CREATE VIRTUAL TABLE chunks USING fts5(word, iteration, data);" + row,
       "fts5",
       frame + "table chunks is a virtual table, not an ordinary table" + changing,
       {"Table chunks is a virtual table, not an ordinary table" + changing + refused}},
      {"chunks an R-tree",
       metadata + "CREATE VIRTUAL TABLE chunks USING rtree(word, iteration, data);",
       "rtree",
       frame + "table chunks is a virtual table, not an ordinary table" + changing,
       {"Table chunks is a virtual table, not an ordinary table" + changing + refused}},
      {"a trigger on chunks",
       metadata + chunks +
           "CREATE TRIGGER scramble AFTER INSERT ON chunks BEGIN UPDATE chunks SET data = "
           "randomblob(256); END;",
       "",
       frame + "table chunks has a trigger, \"scramble\"" + trigger,
       {"Table chunks has a trigger, \"scramble\"" + trigger + refused}},
      {"triggers on metadata, one with an odd name",
       metadata + chunks +
           "CREATE TRIGGER \"a\"\"b\" AFTER DELETE ON MetaData BEGIN SELECT 1; END;"
           "CREATE TRIGGER z BEFORE UPDATE ON metadata BEGIN SELECT 1; END;",
       "",
       frame + "table metadata has a trigger, \"a\\\"b\"" + trigger,
       {"Table metadata has a trigger, \"a\\\"b\"" + trigger + refused,
        "Table metadata has a trigger, \"z\"" + trigger + refused}},
      {"data a generated column",
       metadata +
           "CREATE TABLE chunks(word TEXT, iteration INTEGER, raw BLOB, data BLOB AS (raw));" +
           kChunksIndex + "INSERT INTO chunks(word, iteration, raw) VALUES ('apple', 1, " + table +
           ");",
       "",
       frame + "column chunks.data" + computed,
       {"Column chunks.data" + computed + refused}},
      {"word and value generated columns, and a trigger",
       "CREATE TABLE metadata(key TEXT, raw TEXT, value TEXT AS (upper(raw)) VIRTUAL);"
       "CREATE TABLE chunks(w TEXT, iteration INTEGER, data BLOB, Word TEXT AS (lower(w)));" +
           std::string(kChunksIndex) +
           "INSERT INTO chunks(w, iteration, data) VALUES ('APPLE', 1, " + table +
           ");"
           "CREATE TRIGGER t AFTER DELETE ON chunks BEGIN SELECT 1; END;",
       "",
       frame + "table chunks has a trigger, \"t\"" + trigger,
       {"Table chunks has a trigger, \"t\"" + trigger + refused,
        "Column chunks.word" + computed + refused, "Column metadata.value" + computed + refused}},
  };
}

ExclusiveLock::ExclusiveLock(const std::string& database_path) {
  int ready[2];
  int release[2];
  // One pipe brings the child's answer back. The other never carries a byte: the closing of its
  // write end is the signal to let go.
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // The child closes its own copy of the release pipe's write end. If it kept that open, the
  // parent's close would not end the pipe and the lock would last until the timeout.
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    sqlite3* db = nullptr;
    // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first access,
    // so the answer tells truly whether the lock is held.
    const bool locked = sqlite3_open(database_path.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    const char answer = locked ? 'L' : 'F';
    // The answer goes out only after the lock attempt, so the parent cannot run ahead of it. The
    // poll then ends when the parent's end closes, which also happens if the parent dies, or after
    // 60,000 milliseconds.
    if (::write(ready[1], &answer, 1) == 1 && locked) {
      pollfd released{release[0], POLLIN, 0};
      ::poll(&released, 1, 60'000);
    }
    // Closing the connection rolls back the open transaction and frees the lock. _exit then skips
    // the exit handlers and buffered output that the child inherited from the test process.
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  child_ = child;
  release_fd_ = release[1];
  char answer = 0;
  // The parent has closed its copy of the write end, so a child that dies without answering gives
  // end of file here instead of blocking the read.
  const bool read = ::read(ready[0], &answer, 1) == 1;
  ::close(ready[0]);
  // A destructor does not run for an object whose constructor throws, so the descriptor and the
  // child are cleaned up here.
  if (!read || answer != 'L') {
    ::close(release_fd_);
    ::waitpid(child_, nullptr, 0);
    throw std::runtime_error("the other process could not lock " + database_path);
  }
}

// Closing comes first because it wakes the child; waiting first would last until the child's
// timeout. Once waitpid returns the child is gone and the lock is free for the next statement of
// the test.
ExclusiveLock::~ExclusiveLock() {
  ::close(release_fd_);
  ::waitpid(child_, nullptr, 0);
}

// The old directory is recorded in the initializer list, before the body changes it. The setting
// belongs to the whole process, so nested objects must end in reverse order, as scopes do.
CurrentDirectory::CurrentDirectory(const std::string& directory)
    : previous_(fs::current_path().string()) {
  fs::current_path(directory);
}

CurrentDirectory::~CurrentDirectory() { fs::current_path(previous_); }

// A leaked reference fails the test that leaked it, and the loop then releases what is left, so
// the tests after it do not fail for the same leak.
void EngineTest::TearDown() {
  EXPECT_EQ(EngineReferenceCount(), 0) << "a reference on the engine library was not given back";
  while (EngineReferenceCount() > 0) ReleaseEngineLibrary();
}

// The counter gives lexicon1.TLex, lexicon2.TLex and so on. Under a reused name the SQL would run
// against the earlier database, and CREATE TABLE would fail there.
std::string LexiconFileTest::Make(const std::string& sql) {
  const std::string path = temp_ / ("lexicon" + std::to_string(++made_) + ".TLex");
  ExecuteSql(path, sql);
  return path;
}

// Skipped cases are appended to *not_run, separated by "; ", so the string should start empty. The
// pointer is dereferenced as soon as one case is skipped.
std::vector<SchemaKindCase> RunnableSchemaKindCases(std::string* not_run) {
  std::vector<SchemaKindCase> runnable;
  for (SchemaKindCase& c : SchemaKindCases()) {
    if (!c.module.empty() && !EngineHasModule(c.module)) {
      *not_run += (not_run->empty() ? "" : "; ") + std::string(c.label) +
                  " (the engine has no module " + c.module + ")";
    } else {
      // The vector from SchemaKindCases is a temporary that lives as long as the loop, so its
      // elements can be moved out.
      runnable.push_back(std::move(c));
    }
  }
  return runnable;
}

}  // namespace torvek::testing
