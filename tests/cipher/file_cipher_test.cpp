// SPDX-License-Identifier: GPL-3.0-or-later
// Streaming window by window, in one sweep and in two, against the byte-by-byte transcription.
#include "cipher/file_cipher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/file_error.h"
#include "cipher_fixtures.h"
#include "error_message.h"
#include "plain_cipher.h"
#include "unmerging_keys.h"

namespace torvek {
namespace {

using fixtures::FromBytes;
using fixtures::ToBytes;
using Bytes = std::vector<uint8_t>;
using testing::MessageOf;

std::string Message(const std::function<void()>& body) { return MessageOf(body); }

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

// Encrypts source through a stream with the given options and returns what it wrote, checking on
// the way that progress only grows, counts both passes and ends at their total.
Bytes EncryptStreamed(const Bytes& source, const ByteBuffer& key, int32_t pass1, int32_t pass2,
                      const StreamOptions& options) {
  const auto size = static_cast<int64_t>(source.size());
  const int input = MemoryFile(source);
  const int output = MemoryFile({});
  int64_t last_done = -1;
  CipherStream(
      {input, "input", output, "output"}, size, key, pass1, pass2, CipherDirection::kEncrypt,
      [&](int64_t done, int64_t total) {
        EXPECT_GT(done, last_done);
        EXPECT_EQ(total, 2 * size);
        last_done = done;
      },
      options);
  EXPECT_EQ(last_done, 2 * size);
  Bytes written = Contents(output, size);
  ::close(input);
  ::close(output);
  return written;
}

// Windows of every kind of size, one sweep and two, both directions, with and without vectors,
// against the byte-by-byte transcription. The table counts straddle every bound of the engine:
// the vector paths, the tables that stay near, one byte of a table index, the next-table limit.
TEST(CipherStream, WindowsGiveExactlyWhatTheTranscriptionGives) {
  const ByteBuffer table = fixtures::PermutationKey(1, 6);
  // Tables alike are kept as one (PassTables); tables bound to keep their parity never let the
  // candidate tables of a window's top become one: the sweep stops and the passes go the long way.
  ByteBuffer alike;
  for (int t = 0; t < 7; ++t) alike.Write(table.Data(), 256);
  std::vector<ByteBuffer> keys;
  for (const int tables : {1, 12, 64, 65, 200, 256, 257, 1000}) {
    keys.push_back(fixtures::PermutationKey(tables, static_cast<uint64_t>(tables) + 5));
  }
  keys.push_back(std::move(alike));
  keys.push_back(fixtures::ParityBoundKey(7));
  // One table that is no permutation: decrypting takes the smallest index for a byte, or 0.
  keys.push_back(fixtures::KeyOf(1, [](int, int i) { return (i * i + 3) % 256; }));
  struct Case {
    int64_t size;
    int64_t window;
  };
  const Case kCases[] = {
      {0, 4096},    {1, 4096},       {1023, 4096},       {5000, 4096},
      {8192, 4096}, {5000, 1 << 20}, {3 << 20, 1 << 20}, {(3 << 20) + 5, (1 << 20) + 4096}};
  for (const Case& c : kCases) {
    const Bytes source = ToBytes(fixtures::RandomBytes(c.size, static_cast<uint64_t>(c.size)));
    for (ByteBuffer& key : keys) {
      for (const bool encrypt : {true, false}) {
        ByteBuffer expected_buffer = FromBytes(source);
        plain::RunPasses(expected_buffer, key, 3, 99999, encrypt, [](int32_t) {});
        const Bytes expected = ToBytes(expected_buffer);
        for (const bool one_sweep : {true, false}) {
          for (const bool vectors : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << key.Size() / 256 << " tables, size " << c.size << ", window "
                         << c.window << (one_sweep ? ", one sweep" : ", two sweeps")
                         << (encrypt ? ", encrypt" : ", decrypt")
                         << (vectors ? "" : ", no vectors"));
            const int input = MemoryFile(source);
            const int output = MemoryFile({});
            int64_t last_done = -1;
            StreamOptions options;
            options.window = c.window;
            options.one_sweep = one_sweep;
            options.engine.parallel_min_bytes = 0;
            options.engine.vectors = vectors;
            CipherStream(
                {input, "input", output, "output"}, c.size, key, 3, 99999,
                encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt,
                [&](int64_t done, int64_t total) {
                  EXPECT_EQ(total, 2 * c.size);
                  last_done = done;
                },
                options);
            ASSERT_EQ(Contents(output, c.size), expected);
            if (c.size > 0) {
              EXPECT_EQ(last_done, 2 * c.size);
            }
            ::close(input);
            ::close(output);
          }
        }
      }
    }
  }
}

// The bytes this process has read so far, from every file, on every thread (rchar), and what
// reading them cost: the bytes of /proc/self/io itself, counted from the next look on.
struct Reads {
  int64_t so_far;
  int64_t cost;
};
Reads BytesRead() {
  char text[4096];
  const int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  const ssize_t length = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (length <= 0) return {-1, 0};
  text[length] = '\0';
  const char* rchar = std::strstr(text, "rchar: ");
  return {rchar != nullptr ? std::atoll(rchar + 7) : -1, length};
}

// Decrypting reads the sums of the input's windows first, and with them the windows that fill the
// buffers: those are not read again. Sizes on both sides of every window's end, with as many
// windows as buffers and more; keys of each decrypting step; the reads counted.
TEST(CipherStream, DecryptingReadsTheWindowsThatFitTheBuffersOnce) {
  constexpr int64_t kWindow = 4096;
  constexpr int64_t kHeld = kStreamBuffers * kWindow;
  std::vector<int64_t> sizes = {1, kWindow / 2};
  for (int64_t windows = 1; windows <= kStreamBuffers + 2; ++windows) {
    for (const int64_t off : {-1, 0, 1}) sizes.push_back(windows * kWindow + off);
  }
  std::vector<ByteBuffer> keys;
  for (const int tables : {2, 12, 200, 5000}) {
    keys.push_back(fixtures::PermutationKey(tables, static_cast<uint64_t>(tables) + 21));
  }
  for (const int64_t size : sizes) {
    const Bytes source = ToBytes(fixtures::RandomBytes(size, static_cast<uint64_t>(size) + 1));
    for (ByteBuffer& key : keys) {
      ByteBuffer expected = FromBytes(source);
      plain::RunPasses(expected, key, 7, 12345, false, [](int32_t) {});
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << key.Size() / 256 << " tables, size " << size << ", "
                                          << threads << " threads");
        StreamOptions options;
        options.window = kWindow;
        options.engine.threads = threads;
        options.engine.parallel_min_bytes = 0;
        const int input = MemoryFile(source);
        const int output = MemoryFile({});
        const Reads before = BytesRead();
        CipherStream({input, "input", output, "output"}, size, key, 7, 12345,
                     CipherDirection::kDecrypt, nullptr, options);
        const int64_t read = BytesRead().so_far - before.so_far - before.cost;
        EXPECT_EQ(read, size + std::max<int64_t>(0, size - kHeld));
        EXPECT_EQ(Contents(output, size), ToBytes(expected));
        ::close(input);
        ::close(output);
      }
    }
  }
}

// A window whose second pass finds no table to start from (its bytes repeat throughout after the
// first pass, or the key keeps its candidates apart) stops the sweep: from there up the passes go
// the long way, and the windows below, the top of the one below waiting, stay as the sweep made
// them.
TEST(CipherStream, ASweepThatStopsAtAWindowFinishesTheLongWay) {
  constexpr int64_t kWindow = 64 << 10;
  constexpr int64_t kSize = 5 * kWindow + 1234;
  const Bytes random = ToBytes(fixtures::RandomBytes(kSize, 8));
  const auto zeros_from = [&](int64_t from, int64_t to) {
    Bytes bytes = random;
    std::fill(bytes.begin() + from, bytes.begin() + to, 0);
    return bytes;
  };
  struct Source {
    const char* name;
    Bytes bytes;
  };
  const Source sources[] = {
      {"zero throughout", Bytes(kSize, 0)},
      {"zero from the third window", zeros_from(2 * kWindow, kSize)},
      {"a zero window between random ones", zeros_from(2 * kWindow, 3 * kWindow)},
      {"zero but for the top", zeros_from(0, 4 * kWindow + 7)},
  };
  std::vector<ByteBuffer> keys;
  keys.push_back(fixtures::PermutationKey(12, 10));
  keys.push_back(fixtures::PermutationKey(300, 11));
  keys.push_back(fixtures::ParityBoundKey(12));
  for (ByteBuffer& key : keys) {
    for (const Source& source : sources) {
      SCOPED_TRACE(::testing::Message() << key.Size() / 256 << " tables, " << source.name);
      ByteBuffer expected = FromBytes(source.bytes);
      plain::RunPasses(expected, key, 5, 6, true, [](int32_t) {});
      StreamOptions options;
      options.window = kWindow;
      options.engine.parallel_min_bytes = 0;
      options.engine.groups_per_thread = 1;
      ASSERT_EQ(EncryptStreamed(source.bytes, key, 5, 6, options), ToBytes(expected));
    }
  }
}

// With many tables each pass sweeps the file in lanes that span it, a slice of each at a time; here
// the sweeps are made to take every step, with lanes of a few slices, sources whose lanes merge in
// their first slice, in a later one or never (bytes that repeat throughout), and keys that keep
// their candidates apart.
TEST(CipherStream, LaneSweepsGiveExactlyWhatTheTranscriptionGives) {
  constexpr int64_t kWindow = 64 << 10;
  constexpr int64_t kSize = 300'007;
  const Bytes random = ToBytes(fixtures::RandomBytes(kSize, 13));
  struct Source {
    const char* name;
    Bytes bytes;
  };
  const Source sources[] = {
      {"random", random},
      {"zero throughout", Bytes(kSize, 0)},
      {"zero in the middle",
       [&] {
         Bytes bytes = random;
         std::fill(bytes.begin() + 50'000, bytes.begin() + 200'000, 0);
         return bytes;
       }()},
  };
  std::vector<ByteBuffer> keys;
  for (const int tables : {12, 65, 200, 300, 1500}) {
    keys.push_back(fixtures::PermutationKey(tables, static_cast<uint64_t>(tables) + 14));
  }
  keys.push_back(fixtures::ParityBoundKey(15));
  for (ByteBuffer& key : keys) {
    for (const Source& source : sources) {
      ByteBuffer expected = FromBytes(source.bytes);
      plain::RunPasses(expected, key, 11, 99999, true, [](int32_t) {});
      for (const int threads : {1, 3}) {
        SCOPED_TRACE(::testing::Message() << key.Size() / 256 << " tables, " << source.name << ", "
                                          << threads << " threads");
        StreamOptions options;
        options.window = kWindow;
        options.lane_sweeps_from = 2;
        options.engine.threads = threads;
        options.engine.parallel_min_bytes = 0;
        ASSERT_EQ(EncryptStreamed(source.bytes, key, 11, 99999, options), ToBytes(expected));
      }
    }
  }
}

// A result given in order (standard output, a comparison) is the same bytes, each given once and
// in order, on every way the passes can go: one sweep, the long way after a sweep that stops, lane
// sweeps, two sweeps, one table. The gate sees the first bytes before any is given; a gate that
// refuses leaves nothing given. Only the ways that write out of order open a scratch file, which
// holds no byte of the input as it was.
TEST(CipherStream, AnOrderedResultIsGivenInOrderAfterItsGate) {
  constexpr int64_t kWindow = 64 << 10;
  constexpr int64_t kHeld = 4096;
  const Bytes random = ToBytes(fixtures::RandomBytes(5 * kWindow + 1234, 21));
  Bytes zero_top = random;
  std::fill(zero_top.begin() + 2 * kWindow, zero_top.end(), 0);
  struct Way {
    const char* name;
    ByteBuffer key;
    Bytes source;
    bool encrypt;
    bool one_sweep;
    uint32_t lane_sweeps_from;
    bool scratch;  // whether the way writes out of order
  };
  std::vector<Way> ways;
  ways.push_back({"one sweep", fixtures::PermutationKey(12, 22), random, true, true, 8192, false});
  ways.push_back(
      {"decrypting", fixtures::PermutationKey(200, 23), random, false, true, 8192, false});
  ways.push_back({"one table", fixtures::PermutationKey(1, 24), random, true, true, 8192, false});
  ways.push_back(
      {"a sweep that stops", fixtures::ParityBoundKey(12), zero_top, true, true, 8192, true});
  ways.push_back({"lane sweeps", fixtures::PermutationKey(300, 26), random, true, true, 2, true});
  ways.push_back({"two sweeps", fixtures::PermutationKey(12, 27), random, true, false, 8192, true});
  ways.push_back({"shorter than the gate waits for", fixtures::PermutationKey(12, 28),
                  Bytes(random.begin(), random.begin() + 1000), false, true, 8192, false});
  for (Way& way : ways) {
    SCOPED_TRACE(way.name);
    ByteBuffer expected_buffer = FromBytes(way.source);
    plain::RunPasses(expected_buffer, way.key, 7, 8, way.encrypt, [](int32_t) {});
    const Bytes expected = ToBytes(expected_buffer);
    const auto size = static_cast<int64_t>(way.source.size());
    for (const bool refuse : {false, true}) {
      const int input = MemoryFile(way.source);
      Bytes given;
      Bytes shown;
      int scratches = 0;
      int scratch_fd = -1;
      OrderedOutput ordered;
      ordered.held = kHeld;
      ordered.write = [&](const uint8_t* data, int64_t length) {
        EXPECT_FALSE(shown.empty() && size > 0) << "given before the gate";
        given.insert(given.end(), data, data + length);
      };
      ordered.gate = [&](std::span<const uint8_t> first) {
        EXPECT_TRUE(shown.empty() && given.empty());
        shown.assign(first.begin(), first.end());
        if (refuse) throw Exception("refused");
      };
      ordered.make_scratch = [&] {
        ++scratches;
        scratch_fd = ::memfd_create("scratch", 0);
        return FileDescriptor(::dup(scratch_fd));
      };
      StreamOptions options;
      options.window = kWindow;
      options.one_sweep = way.one_sweep;
      options.lane_sweeps_from = way.lane_sweeps_from;
      options.engine.threads = 3;
      options.engine.parallel_min_bytes = 0;
      options.ordered = &ordered;
      const auto run = [&] {
        CipherStream({input, "input", -1, "output"}, size, way.key, 7, 8,
                     way.encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt, {},
                     options);
      };
      if (refuse) {
        EXPECT_EQ(Message(run), "refused");
        EXPECT_TRUE(given.empty());
      } else {
        run();
        EXPECT_EQ(given, expected);
      }
      const auto first = static_cast<ptrdiff_t>(std::min<int64_t>(kHeld, size));
      EXPECT_EQ(shown, Bytes(expected.begin(), expected.begin() + first));
      EXPECT_EQ(scratches, way.scratch ? 1 : 0);
      if (scratch_fd >= 0) {
        // Its bytes are the first pass's results and finished bytes, never the input's.
        struct stat info {};
        ASSERT_EQ(::fstat(scratch_fd, &info), 0);
        const Bytes held = Contents(scratch_fd, info.st_size);
        const Bytes tail(way.source.end() - std::min<ptrdiff_t>(4096, info.st_size),
                         way.source.end());
        EXPECT_EQ(std::search(held.begin(), held.end(), tail.begin(), tail.end()), held.end());
        ::close(scratch_fd);
      }
      ::close(input);
    }
  }
}

TEST(CipherStream, AShortOrChangingInputIsAnError) {
  const ByteBuffer key = fixtures::PermutationKey(2, 1);
  for (const bool mapped : {true, false}) {
    SCOPED_TRACE(mapped ? "one sweep" : "two sweeps");
    StreamOptions options;
    options.one_sweep = mapped;
    options.window = 4096;
    const int input = MemoryFile(Bytes(10, 1));
    const int output = MemoryFile({});
    EXPECT_THROW(CipherStream({input, "input", output, "output"}, 20, key, 0, 0,
                              CipherDirection::kEncrypt, nullptr, options),
                 EStreamError);
    ::close(input);
    ::close(output);
    // Written to while it is read: the result would mix two versions.
    const int changing = MemoryFile(Bytes(3 * 4096, 2));
    const int result = MemoryFile({});
    EXPECT_EQ(Message([&] {
                CipherStream(
                    {changing, "input", result, "output"}, 3 * 4096, key, 0, 0,
                    CipherDirection::kEncrypt,
                    [&](int64_t done, int64_t) {
                      if (done == 4096) {
                        const uint8_t byte = 9;
                        EXPECT_EQ(::pwrite(changing, &byte, 1, 8192), 1);
                        timespec later[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
                        later[1].tv_sec = 0;
                        ::futimens(changing, later);
                      }
                    },
                    options);
              }),
              "The file \"input\" changed while it was read; nothing was written.");
    ::close(changing);
    ::close(result);
  }
}

// Cut short or lengthened while it is read, the input is told as changed, like one written to,
// whichever read meets the change: the ones beside the passes (one sweep), the ones of a pass
// (two sweeps) or the sums read first (decrypting in one sweep), which the check at the end sees.
TEST(CipherStream, AnInputThatShrinksOrGrowsWhileItIsReadIsToldAsChanged) {
  constexpr int64_t kWindow = 4096;
  constexpr int64_t kSize = 3 * kWindow;
  struct Change {
    const char* name;
    int64_t new_size;
  };
  const Change kChanges[] = {{"shrinks", kWindow + 10}, {"emptied", 0}, {"grows", 5 * kWindow}};
  const ByteBuffer key = fixtures::PermutationKey(12, 3);
  for (const Change& change : kChanges) {
    for (const bool one_sweep : {true, false}) {
      for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(::testing::Message() << change.name << (one_sweep ? ", one sweep" : "")
                                          << (encrypt ? ", encrypt" : ", decrypt"));
        StreamOptions options;
        options.one_sweep = one_sweep;
        options.window = kWindow;
        const int input = MemoryFile(ToBytes(fixtures::RandomBytes(kSize, 4)));
        const int output = MemoryFile({});
        EXPECT_EQ(Message([&] {
                    CipherStream(
                        {input, "input", output, "output"}, kSize, key, 0, 0,
                        encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt,
                        [&](int64_t done, int64_t) {
                          if (done == kWindow) {
                            ASSERT_EQ(::ftruncate(input, change.new_size), 0);
                          }
                        },
                        options);
                  }),
                  "The file \"input\" changed while it was read; nothing was written.");
        ::close(input);
        ::close(output);
      }
    }
  }
}

}  // namespace
}  // namespace torvek
