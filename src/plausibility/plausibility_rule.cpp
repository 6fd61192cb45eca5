// SPDX-License-Identifier: GPL-3.0-or-later
// Random-looking bytes where the name promised a type.
#include "plausibility/plausibility_rule.h"

#include <gio/gio.h>

#include <algorithm>

#include "base/encrypted_name.h"
#include "base/exception.h"
#include "plausibility/byte_statistics.h"
#include "plausibility/format_structure.h"

namespace torvek {

namespace {

// Whether the sample's entropy lies within `deficit` bits of what as many random bytes give.
bool NearlyRandom(std::span<const uint8_t> sample, double deficit) {
  return ByteEntropy(sample) >= ExpectedRandomEntropy(sample.size()) - deficit;
}

// A type that a library names in bytes which libmagic's text tests found not to be text, as far
// as it counts: not "application/octet-stream" for nothing found, and a text type only with
// `text_counts`. The rules of text types look for a leading string only, which a result whose
// first bytes survived a wrong key still starts with ("%!PS", "#include"); but some types that
// GIO files under text have a binary form too (an OpenPGP keyring, a DER certificate), which
// libmagic names by a first byte that no text begins with.
std::optional<std::string> Counted(std::optional<std::string> type, bool text_counts) {
  if (type && (g_content_type_is_unknown(type->c_str()) || (!text_counts && IsTextType(*type)))) {
    return std::nullopt;
  }
  return type;
}

std::string Warning(const PromisedType& promised, const std::string& found) {
  return Format(
      "the result does not look like %s: %s. The phrase, the lexicon or a start index may be "
      "wrong.",
      WithArticle(promised.description).c_str(), found.c_str());
}

// Whether libmagic names a real format in the bytes that keeps the promise, or that GIO names
// too: a file of that format, whatever its name says (random bytes fool libmagic about once in a
// hundred, mostly as a DOS program, and GIO as well hardly ever). With `far_from_random`, also
// one that libmagic alone names in bytes far from random (GIO sniffs fewer formats).
bool NamedAsRealFormat(const PromisedType& promised, std::span<const uint8_t> sample,
                       MagicCookie& magic, bool far_from_random) {
  const uint8_t first = sample[0];
  const bool binary_start = first >= 0x7f || (first < 0x20 && first != '\t' && first != '\n' &&
                                              first != '\r' && first != '\f');
  const std::optional<std::string> named = Counted(magic.TypeOf(sample), binary_start);
  if (!named) return false;
  if (Keeps(promised, *named)) return true;
  // GIO's name for the format may be the one that keeps the promise (a TrueType font is font/ttf
  // to GIO, font/sfnt to libmagic).
  const std::optional<std::string> sniffed = Counted(SniffedType(sample), false);
  if (sniffed && (Keeps(promised, *sniffed) || SameKind(*sniffed, *named))) return true;
  return far_from_random && !NearlyRandom(sample, kNamedEntropyDeficit);
}

// Whether every byte of the sample is the same: a file of zeros, which no decryption of a file
// with a header gives.
bool Constant(std::span<const uint8_t> sample) {
  return std::all_of(sample.begin(), sample.end(), [&](uint8_t b) { return b == sample[0]; });
}

// The judgement of a promise of formats whose structure is checked; nothing when no promised
// format decides.
std::optional<std::optional<std::string>> JudgeStructure(const PromisedType& promised,
                                                         std::span<const uint8_t> sample,
                                                         int64_t file_size, MagicCookie& magic) {
  std::vector<const FileFormat*> formats;
  bool only_signed_formats = true;
  for (const std::string& type : promised.types) {
    const FileFormat* format = FormatOf(type);
    if (format == nullptr || !format->always_signed) only_signed_formats = false;
    if (format != nullptr) formats.push_back(format);
  }
  for (const FileFormat* format : formats) {
    if (!format->begins(sample)) continue;
    const StructureFinding finding = format->check(sample, file_size);
    if (finding.structure != Structure::kBroken) return std::optional<std::string>();
    return Warning(promised,
                   Format("it begins as %s %s file does, but is broken after its first %zu bytes",
                          format->article.c_str(), format->name.c_str(), finding.at));
  }
  if (formats.empty() || !only_signed_formats) return std::nullopt;
  // Lacking the signature, the bytes are a mistake unless they are another real format (a file
  // misnamed) or text (a linker script named .so).
  if (magic.IsText(sample) || Constant(sample) ||
      NamedAsRealFormat(promised, sample, magic, false)) {
    return std::optional<std::string>();
  }
  return Warning(promised, Format("it lacks the signature that every %s file begins with",
                                  formats.front()->name.c_str()));
}

}  // namespace

bool ResultMayLookRandom(std::span<const uint8_t> sample) {
  return !sample.empty() && NearlyRandom(sample, kUnnamedEntropyDeficit);
}

bool SourceMayLookRandom(std::span<const uint8_t> sample) {
  return !sample.empty() && NearlyRandom(sample, kSourceEntropyDeficit);
}

std::optional<std::string> JudgeDecryptedResult(const PromisedType& promised,
                                                std::span<const uint8_t> sample, int64_t file_size,
                                                MagicCookie& magic) {
  if (sample.empty()) return std::nullopt;
  // A wrong phrase leaves a result's first bytes right now and then (a wrong word whose tables
  // they happened not to use): the structure behind a surviving signature tells.
  if (auto judged = JudgeStructure(promised, sample, file_size, magic)) return *judged;
  // Cheapest first: most right results are far from random (text, uncompressed formats) or text.
  if (!ResultMayLookRandom(sample) || magic.IsText(sample)) return std::nullopt;
  // libmagic decides whether the promise is kept: its rules check more than the two or three
  // leading bytes that GIO's often do.
  if (NamedAsRealFormat(promised, sample, magic, true)) return std::nullopt;
  return Warning(promised, "its bytes look random");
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
