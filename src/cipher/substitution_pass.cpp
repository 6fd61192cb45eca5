// SPDX-License-Identifier: GPL-3.0-or-later
// ProcessStream and ReverseSubstitute over the fast pass.
#include "cipher/substitution_pass.h"

#include <cstring>

#include "cipher/pass_engine.h"

namespace torvek {

// Runs one pass out of place by copying the source and transforming the copy, beside a linear scan
// that finds the same index as the inverse tables.
uint8_t ReverseSubstitute(const uint8_t* table, uint8_t value) {
  for (int i = 0; i < 256; ++i) {
    if (table[i] == value) return static_cast<uint8_t>(i);
  }
  return 0;
}

void ProcessStream(const ByteBuffer& source, ByteBuffer& dest, const ByteBuffer& key,
                   int32_t start_index, bool encrypt, bool forward, bool first_pass,
                   const ProgressHook& report_progress) {
  // Built before the size test, so a key too short throws even for empty input, with dest
  // untouched.
  const PassTables tables(key, encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt);
  const int64_t size = source.Size();
  // Empty input leaves dest at its old size.
  if (size == 0) return;
  if (dest.Size() != size) dest.SetSize(size);
  // Skipped for a shared buffer, since memcpy forbids overlap.
  if (dest.Data() != source.Data()) {
    std::memcpy(dest.Data(), source.Data(), static_cast<size_t>(size));
  }
  TransformInPlace(dest.Data(), size, tables, start_index,
                   forward ? Walk::kUpward : Walk::kDownward,
                   first_pass ? PassNumber::kFirst : PassNumber::kSecond, report_progress);
}

}  // namespace torvek
