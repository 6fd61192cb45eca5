// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a mnemonic phrase and a lexicon into the key stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_buffer.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/secret_text.h"

namespace torvek {

// The most key stream a phrase may give: 262,144 tables, thousands of times what any phrase of a
// sound lexicon gives, and a bound on what a hostile one can make a run hold.
inline constexpr int64_t kMaxKeyStreamBytes = int64_t{64} << 20;

// The words of a phrase, in order, duplicates kept: A-Z lower-cased, then every byte other than
// 0-9 and a-z a separator, byte by byte. The words point into a copy that is wiped when freed, so
// the object stays where it was made.
class PhraseWords {
 public:
  explicit PhraseWords(std::string_view phrase);
  PhraseWords(const PhraseWords&) = delete;
  PhraseWords& operator=(const PhraseWords&) = delete;

  const std::vector<std::string_view>& Words() const { return words_; }

 private:
  SecretText normalised_;
  std::vector<std::string_view> words_;
};

// What one word occurrence took from the lexicon.
struct WordOccurrence {
  std::string_view word;
  int64_t occurrence = 0;  // 1 at the word's first occurrence in the phrase
  int32_t chunk_count = 0;
  int32_t iteration = 0;  // the chunk asked for; 0 when the word has no chunk
  bool found = false;     // a row with that iteration exists
  int64_t bytes = 0;      // appended to the key stream
};
using OccurrenceObserver = std::function<void(const WordOccurrence&)>;

// The concatenation, in phrase order, of one chunk per occurrence of a word the lexicon knows; a
// word's successive occurrences take its chunks in turn. The lexicon is opened even for a phrase
// without words, so an unusable one always reports its error. The observer, when there is one,
// learns what each occurrence took. The result wipes itself when freed.
ByteBuffer AssembleKey(std::string_view phrase, const std::string& lexicon_path,
                       const OccurrenceObserver& observe = {});

// Appends one chunk per word occurrence to the key stream, as AssembleKey does, and tells the
// observer, when there is one, what each occurrence took. Throws Exception once the key stream
// grows beyond kMaxKeyStreamBytes.
void AppendPhraseChunks(const PhraseWords& words, LexiconReader& reader, ByteBuffer& key_stream,
                        const OccurrenceObserver& observe = {});

}  // namespace torvek
