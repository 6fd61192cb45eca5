// SPDX-License-Identifier: GPL-3.0-or-later
// A lexicon that another process is writing: every reader fails at once with the engine's busy
// error in the connection's frame, and reads normally once the writer is done.
#include <sqlite3.h>

#include <functional>
#include <string>

#include "lexicon/key_assembly.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/lexicon_tools.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::kChunksTable;
using testing::kMetadataTable;
using testing::MessageOf;

// Checks how each reading function behaves while the lexicon file is locked and after the lock is
// gone. The test builds one small lexicon, then runs every use twice, first under an ExclusiveLock
// and then without it. It expects the busy message the first time and an empty one the second,
// with the directory snapshot unchanged after each pair.
class LockedLexicon : public testing::LexiconFileTest {};

TEST_F(LockedLexicon, ReadersGiveTheBusyErrorInsteadOfWaiting) {
  const std::string path = Make(std::string(kMetadataTable) + kChunksTable +
                                "INSERT INTO metadata VALUES('Title','Kept');"
                                "INSERT INTO chunks VALUES('apple',1,zeroblob(256));");
  struct Case {
    const char* label;
    std::function<void()> use;
  };
  const Case kCases[] = {
      {"choosing the lexicon",
       [&] {
         auto reader = OpenLexicon(path);
         ReadMetadataValue(*reader, MetadataKey::kTitle);
         CloseLexicon(std::move(reader));
       }},
      {"key assembly", [&] { AssembleKey("apple", path); }},
      {"a word the lexicon lacks", [&] { AssembleKey("zebra", path); }},
      {"lexicon info", [&] { ReadLexiconInfo(path); }},
      {"lexicon check", [&] { CheckLexicon(path); }},
      {"key report", [&] { ReportKey("apple", path); }},
  };
  const testing::DirectorySnapshot before = testing::Snapshot(temp_.Path().string());
  // The engine supplies the wording, so the expectation follows the linked SQLite.
  const std::string busy = std::string("TSQLite3Connection : ") + sqlite3_errstr(SQLITE_BUSY);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    {
      // The inner block ends the lock's lifetime before the same use runs again below.
      const testing::ExclusiveLock lock(path);
      EXPECT_EQ(MessageOf(c.use), busy);
    }
    EXPECT_EQ(MessageOf(c.use), "") << "the lock alone must have made it fail";
    // Compared with the snapshot taken before the first case, so a change left by any earlier use
    // shows too.
    EXPECT_EQ(testing::Snapshot(temp_.Path().string()), before);
  }
}

}  // namespace
}  // namespace torvek
