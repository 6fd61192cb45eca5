// Reducing the phrase to words and fetching one chunk per word occurrence.
#include "lexicon/key_assembly.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "lexicon/lexicon_reader.h"
#include "lexicon/secret_text.h"

namespace torvek {
namespace {

// Byte-wise, so a character of several UTF-8 bytes becomes as many blanks and the length stays.
void Normalise(SecretText& phrase) {
  char* bytes = phrase.Data();
  for (size_t i = 0; i < phrase.Size(); ++i) {
    char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
    bytes[i] = kept ? c : ' ';
  }
}

}  // namespace

ByteBuffer AssembleKey(std::string_view phrase, const std::string& lexicon_path) {
  SecretText normalised = SecretText::Join({phrase});
  Normalise(normalised);
  ByteBuffer key_stream(/*wipe_on_free=*/true);
  // Keys point into the normalised phrase, so the words are not copied into memory left unwiped.
  // 64-bit, so that even a phrase of more than 2^31 occurrences of one word cannot overflow.
  std::map<std::string_view, int64_t> occurrences;
  auto reader = OpenLexicon(lexicon_path);

  const std::string_view text = normalised.View();
  size_t start = 0;
  while (start <= text.size()) {
    const size_t blank = std::min(text.find(' ', start), text.size());
    const std::string_view word = text.substr(start, blank - start);
    start = blank + 1;
    // Normalising left no byte below 0x21 but the blank, so an item is empty or a whole word.
    if (word.empty()) continue;
    const int64_t occurrence = ++occurrences[word];
    const int32_t count = CountChunks(*reader, word);
    if (count <= 0) continue;
    const int64_t iteration = (occurrence - 1) % count + 1;
    AppendChunk(*reader, word, static_cast<int32_t>(iteration), key_stream);
  }
  CloseLexicon(std::move(reader));
  return key_stream;
}

}  // namespace torvek
