// SPDX-License-Identifier: GPL-3.0-or-later
// Encryption and decryption of a file in bounded memory, in portions between file descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/byte_buffer.h"
#include "base/cipher_direction.h"

namespace torvek {

// Told the bytes done so far over both passes, out of twice the size.
using StreamProgress = std::function<void(int64_t done, int64_t total)>;

// Bytes transformed at a time: the program's memory stays near this plus a few MiB however large
// the file is, and the fixed cost of a portion (waking the lanes and, encrypting, converging them:
// well under 0.1 ms) vanishes against its walk (about 10 ms at 16 MiB).
inline constexpr int64_t kStreamPortion = int64_t{16} << 20;

// The two files of a stream, with the names that its errors give them.
struct StreamEnds {
  int input_fd;
  std::string input_name;
  int output_fd;  // open for reading and writing
  std::string output_name;
};

// Reads size bytes from the input and leaves the result of the two passes at offsets 0..size - 1
// of the output. The first pass goes from the input into the output, the second runs in place on
// the output. The result equals RunPasses on the whole file in memory, byte for byte. Throws
// EStreamError or the refusal of a key without a table.
void CipherStream(const StreamEnds& ends, int64_t size, const ByteBuffer& key, int32_t pass1_start,
                  int32_t pass2_start, CipherDirection direction, const StreamProgress& progress,
                  int64_t portion = kStreamPortion);

}  // namespace torvek
