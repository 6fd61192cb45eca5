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

// Why a key stream was refused, for a front end that says more than the message: torvek-cli
// points at what to do, the window shows the message alone.
enum class KeyRefusal {
  kOther,
  kNoKeyData,         // no word of the phrase is in the lexicon, or the phrase has no word
  kTooLittleKeyData,  // 1 to 255 bytes: the lexicon's chunks are shorter than a table
  kNotAPermutation,   // a table of the lexicon could never be decrypted
};

// A key stream refused before any source byte is read. The window tells it in a message box, as
// an expected condition; torvek-cli reports it as an error.
class EKeyRefused : public Exception {
 public:
  using Exception::Exception;
  // phrase_words: the word occurrences of the phrase, where the reason is kNoKeyData.
  EKeyRefused(KeyRefusal reason, const std::string& message, int64_t phrase_words = 0)
      : Exception(message), reason_(reason), phrase_words_(phrase_words) {}

  KeyRefusal Reason() const { return reason_; }
  int64_t PhraseWords() const { return phrase_words_; }

 private:
  KeyRefusal reason_ = KeyRefusal::kOther;
  int64_t phrase_words_ = 0;
};

// Assembles the key stream (AssembleKey, which tells the observer what each word occurrence took)
// and refuses an empty one with "Mnemonic produced no key data.", then applies CheckKeyStream.
// Errors of the lexicon go on as they are.
ByteBuffer PrepareKey(std::string_view phrase, const std::string& lexicon_path,
                      CipherDirection direction, const OccurrenceObserver& observe = {});

// The key of a run, as both programs make it: PrepareKey, counting into `missing_words` the word
// occurrences of the phrase that took nothing from the lexicon (a misspelt word adds nothing to
// the key), also when the key is then refused, since they may be why.
ByteBuffer PrepareRunKey(std::string_view phrase, const std::string& lexicon_path,
                         CipherDirection direction, int64_t& missing_words);

// Refuses a key stream of 1 to 255 bytes (no whole table), and when encrypting, one whose tables
// are not all permutations of the byte values, since the result could never be decrypted. An
// empty key stream passes: PrepareKey reports it first.
void CheckKeyStream(const ByteBuffer& key, CipherDirection direction);

}  // namespace torvek
