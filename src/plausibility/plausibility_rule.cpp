// SPDX-License-Identifier: GPL-3.0-or-later
// Random-looking bytes where the name promised a type.
#include "plausibility/plausibility_rule.h"

#include <gio/gio.h>

#include "base/exception.h"
#include "cipher/encrypted_name.h"
#include "plausibility/byte_statistics.h"

namespace torvek {

namespace {

// Whether the sample's entropy lies within `deficit` bits of what as many random bytes give.
bool NearlyRandom(std::span<const uint8_t> sample, double deficit) {
  return ByteEntropy(sample) >= ExpectedRandomEntropy(sample.size()) - deficit;
}

bool SameKind(const std::string& a, const std::string& b) {
  return g_content_type_equals(a.c_str(), b.c_str()) || g_content_type_is_a(a.c_str(), b.c_str()) ||
         g_content_type_is_a(b.c_str(), a.c_str());
}

// A type that a library names in bytes which libmagic's text tests found not to be text, as far
// as it counts: not libmagic's "application/octet-stream" for nothing found, and not a text type,
// whose rules look for a leading string only (a result whose first line survived a wrong key
// still starts "%!PS" or "#include").
std::optional<std::string> Counted(std::optional<std::string> type) {
  if (type && (g_content_type_is_unknown(type->c_str()) || IsTextType(*type))) return std::nullopt;
  return type;
}

}  // namespace

bool NamesEncryptedFile(const std::string& name) { return name.ends_with(kEncryptedExtension); }

bool ResultMayLookRandom(std::span<const uint8_t> sample) {
  return !sample.empty() && NearlyRandom(sample, kUnnamedEntropyDeficit);
}

bool SourceMayLookRandom(std::span<const uint8_t> sample) {
  return !sample.empty() && NearlyRandom(sample, kSourceEntropyDeficit);
}

std::optional<std::string> JudgeDecryptedResult(const PromisedType& promised,
                                                std::span<const uint8_t> sample,
                                                MagicCookie& magic) {
  // Cheapest first: most right results are far from random (text, uncompressed formats) or text.
  if (!ResultMayLookRandom(sample) || magic.IsText(sample)) return std::nullopt;
  // libmagic decides whether the promise is kept: its rules check more than the two or three
  // leading bytes that GIO's often do, and a wrong phrase leaves a result's first bytes right
  // now and then (a wrong word whose tables they happened not to use).
  const std::optional<std::string> named = Counted(magic.TypeOf(sample));
  if (named) {
    if (Keeps(promised, *named)) return std::nullopt;
    // libmagic found a format: GIO's name for it may be the one that keeps the promise (a
    // TrueType font is font/ttf to GIO, font/sfnt to libmagic), and both naming the same other
    // format mean that the bytes are that format, whatever the name says (random bytes fool
    // libmagic about once in a hundred, mostly as a DOS program, and GIO as well hardly ever).
    const std::optional<std::string> sniffed = Counted(SniffedType(sample));
    if (sniffed && (Keeps(promised, *sniffed) || SameKind(*sniffed, *named))) return std::nullopt;
    if (!NearlyRandom(sample, kNamedEntropyDeficit)) return std::nullopt;
  }
  return Format(
      "the result does not look like %s: its bytes look random. The phrase, the lexicon or a "
      "start index may be wrong.",
      WithArticle(promised.description).c_str());
}

std::optional<std::string> JudgeEncryptionSource(const std::string& source_name,
                                                 std::span<const uint8_t> sample,
                                                 MagicCookie& magic) {
  if (!SourceMayLookRandom(sample) || magic.IsText(sample)) {
    return std::nullopt;
  }
  // A real format that either library names (an OpenPGP keyring, which GIO files under text,
  // included) is no encrypted file of ours. The cost: about one of our files in a hundred goes
  // unnoticed, when libmagic names its random bytes.
  const auto real = [](const std::string& type) {
    return !g_content_type_is_unknown(type.c_str());
  };
  if (real(magic.TypeOf(sample))) return std::nullopt;
  if (const std::optional<std::string> sniffed = SniffedType(sample); sniffed) return std::nullopt;
  return Format(
      "\"%s\" looks encrypted already: its bytes look random and its name ends in %s. Decrypting "
      "may have been meant.",
      source_name.c_str(), std::string(kEncryptedExtension).c_str());
}

}  // namespace torvek
