// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: reducing a phrase to words, and quoting a word into the lookup statements.
//
// The words must be exactly the runs of letters and digits of the phrase, lower-cased, in order;
// and any word, even one with quotes in it, must come back unchanged from the quoted literal of
// both statements, so that no phrase can change what a lookup asks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lexicon/key_assembly.h"
#include "lexicon/lexicon_reader.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> ReferenceWords(std::string_view phrase) {
  std::vector<std::string> words;
  std::string word;
  for (const char raw : phrase) {
    const char c = raw >= 'A' && raw <= 'Z' ? static_cast<char>(raw - 'A' + 'a') : raw;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The text of the one literal that follows the prefix, quotes undoubled; whatever follows the
// closing quote is returned in rest.
std::string Unquote(std::string_view statement, std::string_view prefix, std::string_view* rest) {
  Check(statement.substr(0, prefix.size()) == prefix);
  size_t i = prefix.size();
  Check(i < statement.size() && statement[i] == '\'');
  std::string text;
  for (++i; i < statement.size(); ++i) {
    if (statement[i] != '\'') {
      text.push_back(statement[i]);
    } else if (i + 1 < statement.size() && statement[i + 1] == '\'') {
      text.push_back('\'');
      ++i;
    } else {
      *rest = statement.substr(i + 1);
      return text;
    }
  }
  std::abort();  // the literal was never closed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view phrase(reinterpret_cast<const char*>(data), size);

  const torvek::PhraseWords words(phrase);
  const std::vector<std::string> expected = ReferenceWords(phrase);
  Check(words.Words().size() == expected.size());
  for (size_t i = 0; i < expected.size(); ++i) Check(words.Words()[i] == expected[i]);

  std::string_view rest;
  const torvek::SecretText count = torvek::CountChunksStatement(phrase);
  Check(Unquote(count.View(), "SELECT COUNT(iteration) FROM chunks WHERE word=", &rest) == phrase);
  Check(rest.empty());

  const auto iteration = static_cast<int32_t>(size * 7919 % 100000);
  const torvek::SecretText chunk = torvek::AppendChunkStatement(phrase, iteration);
  Check(Unquote(chunk.View(), "SELECT data FROM chunks WHERE word=", &rest) == phrase);
  Check(rest == " AND iteration=" + std::to_string(iteration));
  return 0;
}
