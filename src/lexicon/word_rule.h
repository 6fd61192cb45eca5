// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule by which text becomes lexicon words: byte by byte, A-Z lower-cased, 0-9 and a-z
// kept, every other byte a separator. A phrase, a word list and the words stored in a lexicon all
// meet under this rule, so a word that breaks it can never be reached.
#pragma once

#include <string_view>

namespace torvek {

// ASCII capitals become small letters; every other byte stays, so UTF-8 is never split.
constexpr char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

constexpr bool IsWordByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// At least one byte, every one a word byte.
constexpr bool IsWord(std::string_view word) {
  for (const char c : word) {
    if (!IsWordByte(c)) return false;
  }
  return !word.empty();
}

}  // namespace torvek
