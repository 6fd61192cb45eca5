// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming in portions against RunPasses in memory.
#include "cipher/file_cipher.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "base/exception.h"
#include "base/file_error.h"
#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;

// An anonymous in-memory file holding the given bytes.
int MemoryFile(const Bytes& bytes) {
  const int fd = ::memfd_create("torvek-test", 0);
  if (!bytes.empty()) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  return fd;
}

Bytes Contents(int fd, int64_t size) {
  Bytes bytes(static_cast<size_t>(size));
  if (size > 0) {
    EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), size);
  }
  return bytes;
}

TEST(CipherStream, PortionsGiveExactlyWhatRunPassesGives) {
  const ByteBuffer key = fixtures::PermutationKey(12, 5);
  struct Case {
    int64_t size;
    int64_t portion;
  };
  const Case kCases[] = {{0, 7},
                         {1, 7},
                         {1023, 100},
                         {5000, 1},
                         {5000, 4999},
                         {5000, 5000},
                         {5000, 1 << 20},
                         {3 << 20, 1 << 20},
                         {(3 << 20) + 5, (1 << 20) + 3}};
  for (const Case& c : kCases) {
    const Bytes source = ToBytes(fixtures::RandomBytes(c.size, static_cast<uint64_t>(c.size)));
    for (const bool encrypt : {true, false}) {
      ByteBuffer expected = FromBytes(source);
      RunPasses(expected, key, 3, 99999, encrypt, nullptr);

      const int input = MemoryFile(source);
      const int output = MemoryFile({});
      int64_t last_done = -1;
      CipherStream(
          {input, "input", output, "output"}, c.size, key, 3, 99999,
          encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt,
          [&](int64_t done, int64_t total) {
            EXPECT_EQ(total, 2 * c.size);
            last_done = done;
          },
          c.portion);
      EXPECT_EQ(Contents(output, c.size), ToBytes(expected))
          << "size " << c.size << ", portion " << c.portion << ", encrypt " << encrypt;
      if (c.size > 0) {
        EXPECT_EQ(last_done, 2 * c.size);
      }
      ::close(input);
      ::close(output);
    }
  }
}

TEST(CipherStream, ShortInputIsAReadError) {
  const ByteBuffer key = fixtures::PermutationKey(2, 1);
  const int input = MemoryFile(Bytes(10, 1));
  const int output = MemoryFile({});
  EXPECT_THROW(CipherStream({input, "input", output, "output"}, 20, key, 0, 0,
                            CipherDirection::kEncrypt, nullptr),
               EStreamError);
  ::close(input);
  ::close(output);
}

}  // namespace
}  // namespace torvek
