// SPDX-License-Identifier: GPL-3.0-or-later
// The ways a chosen source file can vanish before it is read, with the reason the open error gives.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace torvek::testing {

struct VanishingSource {
  const char* label;
  std::function<void(const std::filesystem::path&)> vanish;
  const char* reason;
};

inline const std::vector<VanishingSource>& VanishingSources() {
  namespace fs = std::filesystem;
  static const std::vector<VanishingSource> kCases = {
      {"removed", [](const fs::path& path) { fs::remove(path); }, "No such file or directory"},
      {"a dangling link in its place",
       [](const fs::path& path) {
         fs::remove(path);
         fs::create_symlink("elsewhere/gone", path);
       },
       "No such file or directory"},
      {"a directory in its place",
       [](const fs::path& path) {
         fs::remove(path);
         fs::create_directory(path);
       },
       "Is a directory"},
      {"its folder removed", [](const fs::path& path) { fs::remove_all(path.parent_path()); },
       "No such file or directory"},
  };
  return kCases;
}

}  // namespace torvek::testing
