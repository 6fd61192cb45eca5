// Turning a mnemonic phrase and a lexicon into the key stream.
#pragma once

#include <string>
#include <string_view>

#include "cipher/byte_buffer.h"

namespace torvek {

// The concatenation, in phrase order, of one chunk per occurrence of a word the lexicon knows; a
// word's successive occurrences take its chunks in turn. The lexicon is opened even for a phrase
// without words, so an unusable one always reports its error. The result wipes itself when freed.
ByteBuffer AssembleKey(std::string_view phrase, const std::string& lexicon_path);

}  // namespace torvek
