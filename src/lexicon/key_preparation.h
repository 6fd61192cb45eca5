// SPDX-License-Identifier: GPL-3.0-or-later
// The key stream of a run, as both programs prepare it: assembled from the phrase and refused
// when it could not give a result worth saving.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/cipher_direction.h"
#include "base/exception.h"
#include "lexicon/key_assembly.h"

namespace torvek {

// A key stream refused before any source byte is read. The window tells it in a message box, as
// an expected condition; torvek-cli reports it as an error.
class EKeyRefused : public Exception {
 public:
  using Exception::Exception;
};

// Assembles the key stream (AssembleKey, which tells the observer what each word occurrence took)
// and refuses an empty one with "Mnemonic produced no key data.", then applies CheckKeyStream.
// Errors of the lexicon go on as they are.
ByteBuffer PrepareKey(std::string_view phrase, const std::string& lexicon_path,
                      CipherDirection direction, const OccurrenceObserver& observe = {});

// Refuses a key stream of 1 to 255 bytes (no whole table), and when encrypting, one whose tables
// are not all permutations of the byte values, since the result could never be decrypted. An
// empty key stream passes: PrepareKey reports it first.
void CheckKeyStream(const ByteBuffer& key, CipherDirection direction);

}  // namespace torvek
