// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the engine library: reference counting, the fallback name and the two load errors.
#include "lexicon/engine_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/exception.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/library_search.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::EngineTest;
using testing::MessageOf;
using testing::TempDir;

// Loads and releases the SQLite library and checks the state that the whole process shares: the
// reference count, the loaded name and the table of functions. The first successful
// InitializeEngineLibrary loads and sets the count to 1, the same name again raises it, and
// another name is refused. OpenLexicon takes a reference of its own and CloseLexicon gives it
// back. Since the state outlives a test, each test releases as often as it has loaded. The two
// names here stand for a library that cannot be found under either.
constexpr EngineLibraryNames kAbsentNames{"libtorvek-absent.so", "libtorvek-absent.so.0"};

std::string LoadFailure(const std::string& name) {
  return Format("Can not load SQLite client library \"%s\". Check your installation.",
                name.c_str());
}

// The file of the SQLite library this test program is linked with.
std::string LinkedLibraryFile() {
  Dl_info info{};
  // dladdr tells which loaded object holds the address and returns 0 when it finds none. The empty
  // string then has to be checked by the caller.
  if (dladdr(reinterpret_cast<void*>(&sqlite3_open_v2), &info) == 0) return {};
  return info.dli_fname;
}

std::string MakeLexicon(const TempDir& temp) {
  const std::string path = temp / "words.TLex";
  testing::ExecuteSql(path, "CREATE TABLE metadata(key TEXT, value TEXT);");
  return path;
}

// The three must agree: a function pointer kept after the unload would lead into code that is no
// longer mapped.
void ExpectUnloaded() {
  EXPECT_EQ(EngineReferenceCount(), 0);
  EXPECT_EQ(LoadedLibraryName(), "");
  EXPECT_EQ(EngineApi().open_v2, nullptr);
}

class EngineLibrary : public EngineTest {
 protected:
  TempDir temp_;
};

TEST_F(EngineLibrary, LoadFailuresNameTheAskedLibraryAndLeaveNothingLoaded) {
  // Both paths exist but neither can be loaded, one being a directory and the other plain text.
  // They must give the same message as a missing library.
  mkdir((temp_ / "libsqlite3.so.d").c_str(), 0755);
  testing::WriteFile(temp_ / "libsqlite3.so", "not an ELF file");
  struct Case {
    std::string name;
    EngineLibraryNames names;
    // For an empty name this is the default name: with kAbsentNames the message says
    // libtorvek-absent.so, not the .so.0 tried after it.
    std::string named_in_message;
  };
  const std::vector<Case> cases{
      {"", kAbsentNames, std::string(kAbsentNames.default_name)},
      {std::string(kAbsentNames.default_name), kAbsentNames,
       std::string(kAbsentNames.default_name)},
      {temp_ / "libsqlite3.so.d", kEngineLibraryNames, temp_ / "libsqlite3.so.d"},
      {temp_ / "libsqlite3.so", kEngineLibraryNames, temp_ / "libsqlite3.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageOf<EInOutError>([&] { InitializeEngineLibrary(c.name, c.names); }),
              LoadFailure(c.named_in_message));
    ExpectUnloaded();
  }
  // Nothing was kept from the failure, so the next call loads afresh.
  EXPECT_EQ(InitializeEngineLibrary(""), 1);
  // Had only the second name loaded, that one would be reported, as the next test shows. So this
  // needs a system where the default name can be loaded.
  EXPECT_EQ(LoadedLibraryName(), kEngineLibraryNames.default_name);
  ReleaseEngineLibrary();
}

TEST_F(EngineLibrary, RuntimeNameIsTriedWhenTheDefaultNameCannotBeLoaded) {
  const EngineLibraryNames names{kAbsentNames.default_name, "libsqlite3.so.0"};
  EXPECT_EQ(InitializeEngineLibrary("", names), 1);
  EXPECT_EQ(LoadedLibraryName(), "libsqlite3.so.0");
  EXPECT_NE(EngineApi().open_v2, nullptr);
  EXPECT_EQ(MissingEngineEntryPoint(), "");
  ReleaseEngineLibrary();
  ExpectUnloaded();
}

TEST_F(EngineLibrary, StartupLoadHoldsOneReferenceAndEachReaderOneMore) {
  const std::string linked = LinkedLibraryFile();
  ASSERT_FALSE(linked.empty());
  mkdir((temp_ / "lib").c_str(), 0755);
  ASSERT_EQ(symlink(linked.c_str(), (temp_ / "lib/libsqlite3.so.0").c_str()), 0);
  const std::vector<std::string> owned{temp_ / "absent", temp_ / "lib"};
  // The views point into the strings of owned, which must therefore outlive the search.
  const std::vector<std::string_view> directories(owned.begin(), owned.end());
  const std::string found = FindSqliteLib(directories);
  ASSERT_EQ(found, temp_ / "lib/libsqlite3.so.0");

  EXPECT_EQ(InitializeEngineLibrary(found), 1);
  const std::string lexicon = MakeLexicon(temp_);
  // The count goes from 1 to 2 and back in both rounds, so closing a reader neither unloads the
  // startup library nor leaves a reference behind.
  for (int round = 0; round < 2; ++round) {
    auto reader = OpenLexicon(lexicon);
    EXPECT_EQ(EngineReferenceCount(), 2);
    CloseLexicon(std::move(reader));
    EXPECT_EQ(EngineReferenceCount(), 1);
    EXPECT_EQ(LoadedLibraryName(), found);
  }
  EXPECT_EQ(InitializeEngineLibrary(found), 2) << "the same name only counts";
  // The names differ as text, which is enough for a refusal, whichever file the second would lead
  // to. The refused call takes no reference, so two releases suffice below.
  EXPECT_EQ(MessageOf<EInOutError>([] { InitializeEngineLibrary("libsqlite3.so"); }),
            Format("SQLite interface already initialized from library %s.", found.c_str()));
  EXPECT_EQ(EngineReferenceCount(), 2);
  ReleaseEngineLibrary();
  ReleaseEngineLibrary();
  ExpectUnloaded();
}

TEST_F(EngineLibrary, WithoutStartupLoadEachReaderLoadsAndUnloadsTheDefaultName) {
  const std::string lexicon = MakeLexicon(temp_);
  // The second round shows that the library can be loaded again after the count has fallen to 0.
  for (int round = 0; round < 2; ++round) {
    auto reader = OpenLexicon(lexicon);
    EXPECT_EQ(EngineReferenceCount(), 1);
    EXPECT_EQ(LoadedLibraryName(), kEngineLibraryNames.default_name);
    CloseLexicon(std::move(reader));
    ExpectUnloaded();
  }
}

TEST_F(EngineLibrary, EntryPointsTheLibraryLacksStayUnsetAndAreNeverCalled) {
  EXPECT_EQ(InitializeEngineLibrary(TORVEK_PARTIAL_ENGINE), 1);
  // errmsg is set, so the library did load and the null open_v2 is a single gap in the table.
  EXPECT_NE(EngineApi().errmsg, nullptr);
  EXPECT_EQ(EngineApi().open_v2, nullptr);
  EXPECT_EQ(MissingEngineEntryPoint(), "sqlite3_open_v2");
  EXPECT_EQ(MessageOf<EInOutError>([&] { OpenLexicon(MakeLexicon(temp_)); }),
            Format("SQLite client library \"%s\" lacks the function sqlite3_open_v2.",
                   TORVEK_PARTIAL_ENGINE));
  EXPECT_EQ(EngineReferenceCount(), 1) << "the failed open gave its reference back";
  ReleaseEngineLibrary();
  ExpectUnloaded();
}

}  // namespace
}  // namespace torvek
