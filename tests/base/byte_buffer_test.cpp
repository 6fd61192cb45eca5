// SPDX-License-Identifier: GPL-3.0-or-later
// The byte buffer: positions, growth, wiping, whole-file load and the atomic save.
#include "base/byte_buffer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "cipher_fixtures.h"
#include "error_message.h"
#include "temp_dir.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;

using testing::MessageOf;
using testing::TempDir;

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ByteBuffer, ReadsAndWritesAtThePosition) {
  ByteBuffer buffer;
  buffer.Write("abcdef", 6);
  buffer.SetPosition(2);
  buffer.Write("XY", 2);
  EXPECT_EQ(buffer.Position(), 4);
  char out[8] = {};
  buffer.SetPosition(3);
  EXPECT_EQ(buffer.Read(out, 8), 3);
  EXPECT_EQ(std::string(out, 3), "Yef");
  EXPECT_EQ(buffer.Size(), 6);
  buffer.SetSize(2);
  EXPECT_EQ(ToBytes(buffer), (Bytes{'a', 'b'}));
}

// Bytes of the buffer written again into it, where the buffer grows and its storage moves: a key
// whose first table is given again after the others.
TEST(ByteBuffer, WritesItsOwnBytesAsTheyWereBeforeItGrew) {
  const Bytes table = ToBytes(fixtures::RandomBytes(256, 3));
  for (const bool secret : {false, true}) {
    ByteBuffer buffer(/*wipe_on_free=*/secret);
    buffer.Write(table.data(), 256);
    Bytes expected = table;
    for (int i = 0; i < 6; ++i) {
      buffer.Write(buffer.Data(), 256);
      expected.insert(expected.end(), table.begin(), table.end());
    }
    // Overlapping the place written to.
    buffer.SetPosition(1);
    buffer.Write(buffer.Data(), 300);
    std::copy(table.begin(), table.end(), expected.begin() + 1);
    std::copy(table.begin(), table.begin() + 44, expected.begin() + 257);
    EXPECT_TRUE(ToBytes(buffer) == expected) << (secret ? "wiped on free" : "not wiped");
  }
}

// Past the size from which a buffer comes in pages it grows by moving its pages; a key stream is
// assembled that way, a chunk at a time, and no byte may be lost or moved.
TEST(ByteBuffer, GrowingPastThePagedSizeKeepsEveryByte) {
  const auto paged = static_cast<int64_t>(MemoryBlock::kPagesFrom);
  const Bytes piece = ToBytes(fixtures::RandomBytes(256'001, 7));
  for (const bool secret : {false, true}) {
    ByteBuffer buffer(/*wipe_on_free=*/secret);
    Bytes expected;
    for (int64_t n = 0; buffer.Size() < paged * 2; ++n) {
      buffer.Write(piece.data() + n % 5, static_cast<int64_t>(piece.size()) - n % 5);
      expected.insert(expected.end(), piece.begin() + n % 5, piece.end());
    }
    ASSERT_EQ(buffer.Size(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(ToBytes(buffer) == expected) << (secret ? "wiped on free" : "not wiped");
    // SetSize grows the same way and keeps what is there.
    buffer.SetSize(paged * 3);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.Data()));
  }
}

TEST(ByteBuffer, LoadsWholeFilesAndNamesTheFileThatCannotBeOpened) {
  TempDir dir;
  WriteFile(dir / "in.bin", std::string("\0\1\2three", 8));
  ByteBuffer buffer;
  buffer.LoadFromFile(dir / "in.bin");
  EXPECT_EQ(ToBytes(buffer), (Bytes{0, 1, 2, 't', 'h', 'r', 'e', 'e'}));
  WriteFile(dir / "empty", "");
  buffer.LoadFromFile(dir / "empty");
  EXPECT_EQ(buffer.Size(), 0);
  // Files whose size stat cannot tell are read until they end.
  buffer.LoadFromFile("/proc/self/status");
  EXPECT_GT(buffer.Size(), 100);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 5), "Name:");

  EXPECT_EQ(MessageOf([&] { buffer.LoadFromFile(dir / "gone"); }),
            "Unable to open file \"" + (dir / "gone") + "\": No such file or directory");
  EXPECT_EQ(MessageOf([&] { buffer.LoadFromFile(dir / ""); }),
            "Unable to open file \"" + (dir / "") + "\": Is a directory");
}

TEST(ByteBuffer, SavesAtomicallyAndKeepsPermissionBits) {
  TempDir dir;
  const ByteBuffer buffer = FromBytes({'n', 'e', 'w'});
  WriteFile(dir / "out", "old contents");
  ::chmod((dir / "out").c_str(), 0640);
  buffer.SaveToFile(dir / "out");
  EXPECT_EQ(ReadFile(dir / "out"), "new");
  struct stat info {};
  ::stat((dir / "out").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  // A link is followed, not replaced.
  ASSERT_EQ(::symlink("out", (dir / "link").c_str()), 0);
  FromBytes({'v', '2'}).SaveToFile(dir / "link");
  EXPECT_EQ(ReadFile(dir / "out"), "v2");
  struct stat link_info {};
  ::lstat((dir / "link").c_str(), &link_info);
  EXPECT_TRUE(S_ISLNK(link_info.st_mode));

  ByteBuffer empty;
  empty.SaveToFile(dir / "empty");
  EXPECT_EQ(ReadFile(dir / "empty"), "");
  EXPECT_EQ(dir.Entries().size(), 3u);  // out, link, empty: no temporary file left
}

TEST(ByteBuffer, LargeSavesArriveWhole) {
  // Large buffers go out in portions of 8 MiB: sizes at and around a portion's end.
  TempDir dir;
  for (const int64_t size : {int64_t{8} << 20, (int64_t{8} << 20) + 1, (int64_t{20} << 20) + 3}) {
    const ByteBuffer buffer = fixtures::RandomBytes(size, static_cast<uint64_t>(size));
    buffer.SaveToFile(dir / "large");
    ByteBuffer loaded;
    loaded.LoadFromFile(dir / "large");
    EXPECT_TRUE(ToBytes(loaded) == ToBytes(buffer)) << size;
  }
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST(ByteBuffer, FailedSavesLeaveNothingBehind) {
  TempDir dir;
  const ByteBuffer buffer = FromBytes({1, 2, 3});
  ::mkdir((dir / "folder").c_str(), 0755);
  EXPECT_EQ(MessageOf([&] { buffer.SaveToFile(dir / "missing/out"); }),
            "Unable to create file \"" + (dir / "missing/out") + "\": No such file or directory");
  EXPECT_EQ(MessageOf([&] { buffer.SaveToFile(dir / "folder"); }),
            "Unable to create file \"" + (dir / "folder") + "\": Is a directory");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"folder"});
  if (::geteuid() != 0) {
    WriteFile(dir / "locked", "keep");
    ::chmod((dir / "locked").c_str(), 0444);
    EXPECT_EQ(MessageOf([&] { buffer.SaveToFile(dir / "locked"); }),
              "Unable to create file \"" + (dir / "locked") + "\": Permission denied");
    EXPECT_EQ(ReadFile(dir / "locked"), "keep");
  }
}

}  // namespace
}  // namespace torvek
