// The refusals made before a run: key streams that could not give a result worth saving.
#pragma once

#include "cipher/byte_buffer.h"

namespace torvek {

// Refuses a key stream of 1 to 255 bytes (no whole table), and when encrypting, one whose tables
// are not all permutations of the byte values, since the result could never be decrypted. An
// empty key stream is the caller's to report.
void CheckKeyStream(const ByteBuffer& key, bool encrypt);

}  // namespace torvek
