// Encryption and decryption of a file in bounded memory, in portions between file descriptors.
#pragma once

#include <cstdint>
#include <functional>

#include "cipher/byte_buffer.h"

namespace torvek {

// Told the bytes done so far over both passes, out of twice the size.
using StreamProgress = std::function<void(int64_t done, int64_t total)>;

// Reads size bytes from input_fd and leaves the result of the two passes at offsets 0..size - 1
// of output_fd, which must be open for reading and writing. The first pass goes from the input
// into the output, the second runs in place on the output, walking it from its far end when it
// walks downwards. The result equals RunPasses on the whole file in memory, byte for byte.
// Throws "Stream read error", "Stream write error" or the refusal of a key without a table.
void CipherStream(int input_fd, int64_t size, int output_fd, const ByteBuffer& key,
                  int32_t pass1_start, int32_t pass2_start, bool encrypt,
                  const StreamProgress& progress, int64_t portion = int64_t{16} << 20);

}  // namespace torvek
