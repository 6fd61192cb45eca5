// SPDX-License-Identifier: GPL-3.0-or-later
// Key assembly followed by the refusals made before a run.
#include "lexicon/key_preparation.h"

#include "lexicon/key_assembly.h"
#include "lexicon/permutation.h"

namespace torvek {

ByteBuffer PrepareKey(std::string_view phrase, const std::string& lexicon_path,
                      CipherDirection direction, const OccurrenceObserver& observe) {
  int64_t words = 0;
  // Counts each occurrence, found or not, even when the caller gave no observer, so a refusal
  // carrying 0 means the phrase had no word, and a higher count that its words gave nothing.
  ByteBuffer key = AssembleKey(phrase, lexicon_path, [&](const WordOccurrence& taken) {
    ++words;
    if (observe) observe(taken);
  });
  if (key.Size() == 0) {
    throw EKeyRefused(KeyRefusal::kNoKeyData, "Mnemonic produced no key data.", words);
  }
  CheckKeyStream(key, direction);
  return key;
}

ByteBuffer PrepareRunKey(std::string_view phrase, const std::string& lexicon_path,
                         CipherDirection direction, int64_t& missing_words) {
  missing_words = 0;
  return PrepareKey(phrase, lexicon_path, direction, [&missing_words](const WordOccurrence& taken) {
    // Zero bytes covers an unknown word, an iteration without a row and a row with empty data
    // alike.
    if (taken.bytes == 0) ++missing_words;
  });
}

void CheckKeyStream(const ByteBuffer& key, CipherDirection direction) {
  const int64_t size = key.Size();
  if (size > 0 && size < 256) {
    throw EKeyRefused(
        KeyRefusal::kTooLittleKeyData,
        Format("Mnemonic produced too little key data: %d bytes, fewer than one 256-byte table.",
               static_cast<int>(size)));
  }
  if (direction == CipherDirection::kDecrypt) return;
  // Whole tables only: 700 bytes give tables 0 and 1, and the last 188 bytes are not looked at.
  for (int64_t t = 0; t < size / 256; ++t) {
    // 256 bytes that miss no value must hold each exactly once, so a single repeated byte already
    // shows up here as a missing value.
    if (MissingByteValues(key.Data() + t * 256) != 0) {
      throw EKeyRefused(KeyRefusal::kNotAPermutation,
                        Format("Key table %d is not a permutation of the byte values; a file "
                               "encrypted with it could "
                               "not be decrypted.",
                               static_cast<int>(t)));
    }
  }
}

}  // namespace torvek
