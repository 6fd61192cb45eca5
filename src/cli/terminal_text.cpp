// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping what a terminal would obey rather than show.
#include "cli/terminal_text.h"

#include <glib.h>

#include <cstdint>
#include <cstdio>

namespace torvek::cli {
namespace {

void AppendEscaped(std::string& out, uint8_t byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  out += escaped;
}

// Characters that a terminal obeys or hides rather than shows: controls (C0, DEL, C1), format
// characters (the bidirectional controls that show a name reversed, zero-width characters, soft
// hyphen, byte order mark, tags) and the line and paragraph separators. The categories come from
// GLib's tables, so new format characters of later Unicode versions are covered with them.
bool IsHidden(uint32_t code_point) {
  switch (g_unichar_type(code_point)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// The length of the well-formed UTF-8 sequence of a shown character at the start of text; 0 for
// anything else.
size_t ShownSequence(std::string_view text) {
  const auto lead = static_cast<uint8_t>(text[0]);
  if (lead >= 0x20 && lead < 0x7f) return 1;
  size_t length = 0;
  uint32_t code_point = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if ((byte & 0xC0) != 0x80) return 0;
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  const bool overlong = code_point < kSmallest[length];
  const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
  if (overlong || surrogate || code_point > 0x10FFFF || IsHidden(code_point)) return 0;
  return length;
}

}  // namespace

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = ShownSequence(text);
    if (length == 0) {
      AppendEscaped(out, static_cast<uint8_t>(text[0]));
      text.remove_prefix(1);
    } else {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace torvek::cli
