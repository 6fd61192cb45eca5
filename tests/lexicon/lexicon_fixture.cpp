// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the lexicon tests.
#include "lexicon_fixture.h"

#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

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
  if (sqlite3_open(database_path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot create fixture " + database_path);
  }
  char* error = nullptr;
  const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string text = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (result != SQLITE_OK) throw std::runtime_error("fixture SQL failed: " + text);
}

void WriteFile(const std::string& path, std::string_view contents) {
  std::ofstream(path, std::ios::binary) << contents;
}

DirectorySnapshot Snapshot(const std::string& directory) {
  DirectorySnapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(directory)) {
    std::string contents = "<not a file>";
    if (entry.is_regular_file()) {
      std::ostringstream bytes;
      bytes << std::ifstream(entry.path(), std::ios::binary).rdbuf();
      contents = bytes.str();
    }
    snapshot[entry.path().string()] = contents;
  }
  return snapshot;
}

ExclusiveLock::ExclusiveLock(const std::string& database_path) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    sqlite3* db = nullptr;
    const bool locked = sqlite3_open(database_path.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    const char answer = locked ? 'L' : 'F';
    if (::write(ready[1], &answer, 1) == 1 && locked) {
      pollfd released{release[0], POLLIN, 0};
      ::poll(&released, 1, 60'000);
    }
    sqlite3_close(db);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  child_ = child;
  release_fd_ = release[1];
  char answer = 0;
  const bool read = ::read(ready[0], &answer, 1) == 1;
  ::close(ready[0]);
  if (!read || answer != 'L') {
    ::close(release_fd_);
    ::waitpid(child_, nullptr, 0);
    throw std::runtime_error("the other process could not lock " + database_path);
  }
}

ExclusiveLock::~ExclusiveLock() {
  ::close(release_fd_);
  ::waitpid(child_, nullptr, 0);
}

CurrentDirectory::CurrentDirectory(const std::string& directory)
    : previous_(fs::current_path().string()) {
  fs::current_path(directory);
}

CurrentDirectory::~CurrentDirectory() { fs::current_path(previous_); }

void EngineTest::TearDown() {
  EXPECT_EQ(EngineReferenceCount(), 0) << "a reference on the engine library was not given back";
  while (EngineReferenceCount() > 0) ReleaseEngineLibrary();
}

std::string LexiconFileTest::Make(const std::string& sql) {
  const std::string path = temp_ / ("lexicon" + std::to_string(++made_) + ".TLex");
  ExecuteSql(path, sql);
  return path;
}

}  // namespace torvek::testing
