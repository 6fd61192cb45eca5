// SPDX-License-Identifier: GPL-3.0-or-later
// The types that libmagic and GIO name in a sample, as far as a judgement counts them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "judge/rules/magic_cookie.h"

namespace torvek {

// The type that libmagic names in bytes that its text tests found not to be text, as far as it
// counts: not "application/octet-stream" for nothing found, and a text type only when the bytes
// begin with a byte that no text begins with. The rules of text types look for a leading string
// only, which a result whose first bytes survived a wrong key still starts with ("%!PS",
// "#include"); but some types that GIO files under text have a binary form too (an OpenPGP
// keyring, a DER certificate), which libmagic names by such a first byte. Not for empty bytes.
std::optional<std::string> MagicNamedType(std::span<const uint8_t> sample, MagicCookie& magic);

// The type that GIO's sniffing names, when it is not a text type (GIO's text rules look for a
// leading string, as libmagic's do). Not for empty bytes.
std::optional<std::string> SniffedBinaryType(std::span<const uint8_t> sample);

}  // namespace torvek
