// SPDX-License-Identifier: GPL-3.0-or-later
// Encryption and decryption of a file in bounded memory, window by window between file descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/byte_buffer.h"
#include "base/cipher_direction.h"
#include "base/file_descriptor.h"
#include "cipher/pass_engine.h"

namespace torvek {

// Told the bytes done so far over both passes, out of twice the size.
using StreamProgress = std::function<void(int64_t done, int64_t total)>;

// Bytes transformed at a time, and the buffers of a window each: while one window is walked, the
// one before is written and the one after read. The program's memory stays near their product plus
// a few MiB however large the file is, and the fixed cost of a window (waking the lanes and,
// encrypting, converging them: well under 0.1 ms) vanishes against its walks (about 8 ms at
// 16 MiB on one core).
inline constexpr int64_t kStreamWindow = int64_t{16} << 20;
inline constexpr int64_t kStreamBuffers = 3;

// The two files of a stream, with the names that its errors give them.
struct StreamEnds {
  int input_fd;
  std::string input_name;
  int output_fd;  // open for reading and writing; unused with an OrderedOutput
  std::string output_name;
};

// Where a result goes that cannot be written at any offset (standard output, a pipe, a comparison,
// nowhere): its bytes in order from the first, each once, to `write`. The first `held` bytes (the
// whole result when it is shorter) are held back and shown to `gate` before any goes to `write`;
// a gate that throws ends the run with nothing written. Where the passes must write the file out of
// order (many tables, or a window whose second pass finds no table to start from) they write from
// the first byte not yet given into a scratch file that `make_scratch` opens, readable and
// writable, and the rest is given from there at the end: the scratch holds the first pass's
// results and the finished bytes, never the input as it was.
struct OrderedOutput {
  std::function<void(const uint8_t* data, int64_t size)> write;
  int64_t held = 0;
  std::function<void(std::span<const uint8_t> first)> gate;
  std::function<FileDescriptor()> make_scratch;
};

// Encrypting with this many tables or more (their candidates take hundreds of thousands of bytes
// to become one) over more than a window, each pass sweeps the file in lanes that span it.
inline constexpr uint32_t kLaneSweepsFrom = 8192;

struct StreamOptions {
  int64_t window = kStreamWindow;
  // See kLaneSweepsFrom; tests lower it to cover the lane sweeps with every step.
  uint32_t lane_sweeps_from = kLaneSweepsFrom;
  // Both passes in one sweep up the file where they can be; without, each pass sweeps the whole
  // file (tests cover both ways).
  bool one_sweep = true;
  EngineOptions engine{};
  // The result in order, instead of at its offsets of ends.output_fd.
  const OrderedOutput* ordered = nullptr;
};

// Reads size bytes from the input and leaves the result of the two passes at offsets 0..size - 1
// of the output, window by window through buffers of one window: each window is read once, walked
// by both passes and written once, final, where the key allows (see file_cipher.cpp); else each
// pass sweeps the file, the first writing what the second reads back, window by window or, with
// many tables, in lanes that span the file. The result equals RunPasses on the whole file in
// memory, byte for byte.
//
// Throws EStreamError, an Exception for an input that changed while it was read (the result would
// mix two versions), or the refusal of a key without a table. The output then holds no result.
void CipherStream(const StreamEnds& ends, int64_t size, const ByteBuffer& key, int32_t pass1_start,
                  int32_t pass2_start, CipherDirection direction, const StreamProgress& progress,
                  const StreamOptions& options = {});

}  // namespace torvek
