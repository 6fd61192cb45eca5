// SPDX-License-Identifier: GPL-3.0-or-later
// Reducing the phrase to words and fetching one chunk per word occurrence.
#include "lexicon/key_assembly.h"

#include <algorithm>
#include <map>

#include "base/exception.h"
#include "lexicon/word_rule.h"

namespace torvek {

PhraseWords::PhraseWords(std::string_view phrase) : normalised_(SecretText::Join({phrase})) {
  // Byte-wise, so a character of several UTF-8 bytes becomes as many blanks and the length stays.
  char* bytes = normalised_.Data();
  for (size_t i = 0; i < normalised_.Size(); ++i) {
    const char c = FoldCase(bytes[i]);
    bytes[i] = IsWordByte(c) ? c : ' ';
  }
  const std::string_view text = normalised_.View();
  size_t start = 0;
  while (start <= text.size()) {
    const size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    start = blank + 1;
    // Normalising left no byte below 0x21 but the blank, so an item is empty or a whole word.
    if (!word.empty()) words_.push_back(word);
  }
}

void AppendPhraseChunks(const PhraseWords& words, LexiconReader& reader, ByteBuffer& key_stream,
                        const OccurrenceObserver& observe) {
  // Keys point into the normalised phrase, so the words are not copied into memory left unwiped.
  // 64-bit, so that even a phrase of more than 2^31 occurrences of one word cannot overflow.
  std::map<std::string_view, int64_t> occurrences;
  for (const std::string_view word : words.Words()) {
    WordOccurrence taken{.word = word, .occurrence = ++occurrences[word]};
    taken.chunk_count = CountChunks(reader, word);
    if (taken.chunk_count > 0) {
      taken.iteration = static_cast<int32_t>((taken.occurrence - 1) % taken.chunk_count + 1);
      const int64_t before = key_stream.Size();
      taken.found = AppendChunk(reader, word, taken.iteration, key_stream);
      taken.bytes = key_stream.Size() - before;
      if (key_stream.Size() > kMaxKeyStreamBytes) {
        throw Exception(
            Format("The lexicon \"%s\" gives the phrase more than %lld MiB of key data, "
                   "far more than any run needs; it is not used.",
                   reader.Connection().DatabaseName().c_str(),
                   static_cast<long long>(kMaxKeyStreamBytes >> 20)));
      }
    }
    if (observe) observe(taken);
  }
}

ByteBuffer AssembleKey(std::string_view phrase, const std::string& lexicon_path,
                       const OccurrenceObserver& observe) {
  const PhraseWords words(phrase);
  ByteBuffer key_stream(/*wipe_on_free=*/true);
  auto reader = OpenLexicon(lexicon_path);
  AppendPhraseChunks(words, *reader, key_stream, observe);
  CloseLexicon(std::move(reader));
  return key_stream;
}

}  // namespace torvek
