// SPDX-License-Identifier: GPL-3.0-or-later
// The types that libmagic and GIO name, counted as the judgements count them.
#include "judge/rules/named_type.h"

#include <gio/gio.h>

#include "judge/rules/content_type.h"

namespace torvek {

namespace {

std::optional<std::string> Counted(std::optional<std::string> type, bool text_counts) {
  if (type && (g_content_type_is_unknown(type->c_str()) || (!text_counts && IsTextType(*type)))) {
    return std::nullopt;
  }
  return type;
}

}  // namespace

std::optional<std::string> MagicNamedType(std::span<const uint8_t> sample, MagicCookie& magic) {
  const uint8_t first = sample[0];
  const bool binary_start = first >= 0x7f || (first < 0x20 && first != '\t' && first != '\n' &&
                                              first != '\r' && first != '\f');
  return Counted(magic.TypeOf(sample), binary_start);
}

std::optional<std::string> SniffedBinaryType(std::span<const uint8_t> sample) {
  return Counted(SniffedType(sample), false);
}

}  // namespace torvek
