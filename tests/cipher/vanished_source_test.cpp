// SPDX-License-Identifier: GPL-3.0-or-later
// A source file that vanished between being chosen and being read: the load names it, and the
// buffer and the directory stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/exception.h"
#include "cipher_fixtures.h"
#include "error_message.h"
#include "temp_dir.h"
#include "vanishing_source.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;

std::set<fs::path> Entries(const fs::path& root) {
  std::set<fs::path> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) entries.insert(entry.path());
  return entries;
}

TEST(VanishedSource, LoadGivesTheOpenErrorAndChangesNothing) {
  const testing::TempDir temp;
  const fs::path& root = temp.Path();
  for (const testing::VanishingSource& c : testing::VanishingSources()) {
    SCOPED_TRACE(c.label);
    const fs::path chosen = root / "chosen" / "report.pdf";
    fs::create_directories(chosen.parent_path());
    std::ofstream(chosen) << "chosen";
    // What the buffer held from an earlier run stays, so nothing half-loaded can be saved.
    ByteBuffer buffer = fixtures::FromBytes({1, 2, 3});
    c.vanish(chosen);
    const std::set<fs::path> before = Entries(root);
    EXPECT_EQ(testing::MessageOf([&] { buffer.LoadFromFile(chosen); }),
              "Unable to open file \"" + chosen.string() + "\": " + c.reason);
    EXPECT_EQ(fixtures::ToBytes(buffer), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Entries(root), before) << "the load created something";
    fs::remove_all(root / "chosen");
  }
}

}  // namespace
}  // namespace torvek
