// SPDX-License-Identifier: GPL-3.0-or-later
// Directory search for the SQLite library, in the order each directory yields its entries.
#include "lexicon/library_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

namespace torvek {
namespace {

constexpr std::string_view kNamePrefix = "libsqlite3.so";
constexpr const char* kFallbackName = "libsqlite3.so";

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

std::string SearchDirectory(std::string_view directory) {
  const std::string prefix = std::string(directory) + "/";
  std::unique_ptr<DIR, DirectoryCloser> search(opendir(prefix.c_str()));
  if (search == nullptr) return {};
  // Entries are taken as the directory yields them, unsorted: the first that passes both tests
  // wins.
  while (const dirent* entry = readdir(search.get())) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kNamePrefix)) continue;
    std::string path = prefix + std::string(name);
    struct stat status {};
    // A link whose target is gone fails here and the search goes on.
    if (stat(path.c_str(), &status) == 0) return path;
  }
  return {};
}

}  // namespace

std::string FindSqliteLib(std::span<const std::string_view> directories) {
  for (const std::string_view directory : directories) {
    std::string found = SearchDirectory(directory);
    if (!found.empty()) return found;
  }
  struct stat status {};
  if (stat(kFallbackName, &status) == 0 && !S_ISDIR(status.st_mode)) return kFallbackName;
  return {};
}

}  // namespace torvek
