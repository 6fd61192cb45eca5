// SPDX-License-Identifier: GPL-3.0-or-later
// Where an output goes: names that lead through a descriptor's link, and places that are the same
// file however they are named.
#include "base/output_place.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Links are followed one by one as the kernel follows them: what leads into a proc file system's
// fd directory is a descriptor's file, whatever the text of the last link says; anything else,
// links to ordinary files included, is not.
TEST(OutputPlace, ANameThroughADescriptorsLinkIsToldAsSuch) {
  const TempDir dir;
  const std::string file = dir.WriteFile("plain", "x");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string through = "/proc/self/fd/" + std::to_string(fd);
  fs::create_symlink(through, dir / "to-descriptor");
  fs::create_symlink("to-descriptor", dir / "chain");
  fs::create_symlink("plain", dir / "to-file");
  fs::create_symlink("missing", dir / "dangling");
  fs::create_symlink("loop", dir / "loop");
  struct Case {
    std::string name;
    bool through_descriptor;
  };
  const Case cases[] = {
      {"/dev/stdout", true},         {"/dev/fd/1", true},       {through, true},
      {dir / "to-descriptor", true}, {dir / "chain", true},     {file, false},
      {dir / "to-file", false},      {dir / "dangling", false}, {dir / "loop", false},
      {dir / "new-file", false},     {"/dev/null", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThroughDescriptorLink(c.name), c.through_descriptor) << c.name;
  }
  ::close(fd);
}

// A file is one place however it is named (a link, a hard link, a descriptor); a name that
// reaches no file yet is its directory and its name.
TEST(OutputPlace, OneFileIsOnePlaceHoweverItIsNamed) {
  const TempDir dir;
  const std::string file = dir.WriteFile("plain", "x");
  fs::create_symlink("plain", dir / "link");
  fs::create_hard_link(file, dir / "hard");
  fs::create_directory(dir / "sub");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const OutputPlace place = PlaceOfName(file);
  ASSERT_TRUE(place.file.has_value());
  EXPECT_TRUE(place.Same(PlaceOfName(dir / "link")));
  EXPECT_TRUE(place.Same(PlaceOfName(dir / "hard")));
  EXPECT_TRUE(place.Same(PlaceOfDescriptor(fd)));
  EXPECT_FALSE(place.Same(PlaceOfName(dir / "new")));
  // Not made yet: the same directory reached two ways, and the same name, is one place.
  const OutputPlace fresh = PlaceOfName(dir / "new");
  EXPECT_FALSE(fresh.file.has_value());
  EXPECT_TRUE(fresh.Same(PlaceOfName(dir / "sub/../new")));
  EXPECT_FALSE(fresh.Same(PlaceOfName(dir / "sub/new")));
  EXPECT_FALSE(fresh.Same(PlaceOfName(dir / "other")));
  ::close(fd);
}

}  // namespace
}  // namespace torvek
