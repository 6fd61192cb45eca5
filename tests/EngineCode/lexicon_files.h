// SPDX-License-Identifier: GPL-3.0-or-later
// Lexicon files for the window's tests, made with SQLite, and the key material that they hold.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace torvek::testing {

struct LexiconContent {
  // Rows of metadata; no metadata table at all when unset.
  std::optional<std::vector<std::pair<std::string, std::string>>> metadata;
  // Word, iteration, data; no chunks table at all when unset.
  struct Chunk {
    std::string word;
    int iteration;
    std::string data;
  };
  std::optional<std::vector<Chunk>> chunks;
};

// Writes a new lexicon file at the path.
void MakeLexicon(const std::string& path, const LexiconContent& content);

// Runs SQL statements on an existing lexicon file, for contents that MakeLexicon cannot write.
void ExecuteSql(const std::string& path, const std::string& sql);

// A permutation of the byte values, different for each seed.
std::string PermutationTable(unsigned seed);

// Metadata and one word "alpha" holding two whole tables: a lexicon that every run can use.
LexiconContent UsableLexicon(const std::string& title = "Title");

// Bytes whose values run through the byte values, `size` long: records of a counter, padding and
// values that step through them, differently for each seed. A file of its own, as the judge of
// results sees it, where random bytes would look like a wrong key's.
std::string SampleBytes(size_t size, unsigned seed = 1);

std::string ReadFile(const std::string& path);

}  // namespace torvek::testing
