// SPDX-License-Identifier: GPL-3.0-or-later
// The cipher transcribed byte by byte as first described: per-byte buffer reads and writes and the
// linear reverse scan. Tests compare the fast pass with it; the benchmarks measure against it.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/byte_buffer.h"

namespace torvek::plain {

// Substitutes each byte of a buffer through one of the 256-byte tables that make up the key, where
// the encrypted byte also moves the choice of table for the next position. RunPasses makes two
// such passes in opposite directions through a scratch buffer and leaves the result in the
// caller's buffer. Decryption finds the byte by searching the table for its value.
inline uint8_t ReverseSubstitute(const uint8_t* table, uint8_t value) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] == value) return static_cast<uint8_t>(i);
  }
  return 0;
}

template <class Hook>
void ProcessStream(ByteBuffer& source, ByteBuffer& dest, ByteBuffer& key, int32_t start_index,
                   bool encrypt, bool forward, bool first_pass, Hook&& report_progress) {
  // The key must hold at least one whole table, since the next line divides by this count.
  const auto tables = static_cast<int32_t>(key.Size() / 256);
  int32_t index = start_index % tables;
  const int32_t base = first_pass ? 0 : 50;
  int64_t processed = 0;
  int64_t position = forward ? 0 : source.Size() - 1;
  uint8_t table[256];
  while (position >= 0 && position < source.Size()) {
    key.SetPosition(int64_t{index} * 256);
    key.Read(table, 256);
    uint8_t b = 0;
    source.SetPosition(position);
    source.Read(&b, 1);
    uint8_t out = 0;
    uint8_t feedback = 0;
    if (encrypt) {
      out = table[b];
      feedback = out;
    } else {
      out = ReverseSubstitute(table, b);
      // The encrypted byte steers both directions, so decryption visits the same sequence of
      // tables.
      feedback = b;
    }
    dest.SetPosition(position);
    dest.Write(&out, 1);
    index = static_cast<int32_t>((int64_t{index} + feedback) % tables);
    position += forward ? 1 : -1;
    ++processed;
    if (processed % 1024 == 0 || processed == source.Size()) {
      const double ratio = static_cast<double>(processed) / static_cast<double>(source.Size());
      // A pass covers half the scale: 2048 of 4096 bytes report 25 in the first pass, 75 in the
      // second.
      report_progress(static_cast<int32_t>(std::nearbyint(ratio * 50.0)) + base);
    }
  }
}

template <class Hook>
void RunPasses(ByteBuffer& buffer, ByteBuffer& key, int32_t pass1_start, int32_t pass2_start,
               bool encrypt, Hook&& report_progress) {
  ByteBuffer output;
  output.SetSize(buffer.Size());
  if (encrypt) {
    ProcessStream(buffer, output, key, pass1_start, true, true, true, report_progress);
    ProcessStream(output, buffer, key, pass2_start, true, false, false, report_progress);
  } else {
    // The backward pass ran last, so it is undone first, from its own start index.
    ProcessStream(buffer, output, key, pass2_start, false, false, true, report_progress);
    ProcessStream(output, buffer, key, pass1_start, false, true, false, report_progress);
  }
}

}  // namespace torvek::plain
