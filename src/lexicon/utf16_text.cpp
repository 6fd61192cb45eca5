// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding UTF-8 one code point at a time and writing it as UTF-16.
#include "lexicon/utf16_text.h"

#include <optional>

namespace torvek {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Sequence {
  int continuation_bytes;
  char32_t lead_bits;
  char32_t smallest;  // anything below was encoded too long
};

std::optional<Sequence> LeadSequence(unsigned char lead) {
  if ((lead & 0xE0) == 0xC0) return Sequence{1, lead & 0x1Fu, 0x80};
  if ((lead & 0xF0) == 0xE0) return Sequence{2, lead & 0x0Fu, 0x800};
  if ((lead & 0xF8) == 0xF0) return Sequence{3, lead & 0x07u, 0x10000};
  return std::nullopt;
}

// Reads the code point at `at` and moves past it; an ill-formed sequence only moves past its lead.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  const std::optional<Sequence> sequence = LeadSequence(lead);
  if (!sequence) return kReplacement;
  const auto count = static_cast<size_t>(sequence->continuation_bytes);
  if (text.size() - at < count) return kReplacement;
  char32_t code_point = sequence->lead_bits;
  for (size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if ((byte & 0xC0) != 0x80) return kReplacement;
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (code_point < sequence->smallest || code_point > 0x10FFFF || surrogate) return kReplacement;
  at += count;
  return code_point;
}

void WriteUnit(char16_t unit, ByteBuffer& out) { out.Write(&unit, sizeof unit); }

}  // namespace

void AppendUtf16(std::string_view utf8, ByteBuffer& out) {
  size_t at = 0;
  while (at < utf8.size()) {
    const char32_t code_point = NextCodePoint(utf8, at);
    if (code_point < 0x10000) {
      WriteUnit(static_cast<char16_t>(code_point), out);
    } else {
      const char32_t offset = code_point - 0x10000;
      WriteUnit(static_cast<char16_t>(0xD800 + (offset >> 10)), out);
      WriteUnit(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)), out);
    }
  }
}

}  // namespace torvek
