// SPDX-License-Identifier: GPL-3.0-or-later
// One keyed substitution pass with ciphertext feedback, and its inverse table lookup.
#pragma once

#include <cstdint>
#include <functional>

#include "base/byte_buffer.h"

namespace torvek {

// Receives the percentage done, 0..50 in a first pass and 50..100 in a second. May throw to
// cancel the run; the pass then stops at that report.
using ProgressHook = std::function<void(int32_t percent)>;

// The smallest i whose table entry equals value, or 0 when no entry does.
uint8_t ReverseSubstitute(const uint8_t* table, uint8_t value);

// Transforms every byte of source into dest (same size, a different buffer). Throws Exception
// when the key holds no whole 256-byte table.
void ProcessStream(const ByteBuffer& source, ByteBuffer& dest, const ByteBuffer& key,
                   int32_t start_index, bool encrypt, bool forward, bool first_pass,
                   const ProgressHook& report_progress);

}  // namespace torvek
