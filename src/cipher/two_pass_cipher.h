// SPDX-License-Identifier: GPL-3.0-or-later
// Encryption and decryption of a whole in-memory file by two passes.
#pragma once

#include <cstdint>

#include "base/byte_buffer.h"
#include "cipher/substitution_pass.h"

namespace torvek {

// Transforms buffer in place: encrypting walks up from pass1_start and then down from
// pass2_start; decrypting undoes the two in the opposite order. Throws Exception when the key
// holds no whole 256-byte table (the buffer is then untouched).
void RunPasses(ByteBuffer& buffer, const ByteBuffer& key, int32_t pass1_start, int32_t pass2_start,
               bool encrypt, const ProgressHook& report_progress);

}  // namespace torvek
