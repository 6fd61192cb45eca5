// SPDX-License-Identifier: GPL-3.0-or-later
// Random-looking bytes where the name promised a type.
#include "judge/rules/plausibility_rule.h"

#include <gio/gio.h>

#include <algorithm>

#include "base/encrypted_name.h"
#include "base/exception.h"
#include "judge/rules/byte_statistics.h"
#include "judge/rules/format_structure.h"
#include "judge/rules/named_type.h"

namespace torvek {

namespace {

constexpr const char* kRandomBytes = "its bytes look random";

std::string Warning(const PromisedType& promised, const std::string& found) {
  return Format(
      "the result does not look like %s: %s. The phrase, the lexicon or a start index may be "
      "wrong.",
      WithArticle(DescriptionOf(promised)).c_str(), found.c_str());
}

// Whether libmagic names a real format in the bytes that keeps the promise, or that GIO names
// too: a file of that format, whatever its name says (random bytes fool libmagic about once in a
// hundred, mostly as a DOS program, and GIO as well hardly ever). With `far_from_random`, also
// one that libmagic alone names in bytes far from random (GIO sniffs fewer formats).
bool NamedAsRealFormat(const PromisedType& promised, std::span<const uint8_t> sample,
                       MagicCookie& magic, bool far_from_random) {
  const std::optional<std::string> named = MagicNamedType(sample, magic);
  if (!named) return false;
  if (Keeps(promised, *named)) return true;
  // GIO's name for the format may be the one that keeps the promise (a TrueType font is font/ttf
  // to GIO, font/sfnt to libmagic).
  const std::optional<std::string> sniffed = SniffedBinaryType(sample);
  if (sniffed && (Keeps(promised, *sniffed) || SameKind(*sniffed, *named))) return true;
  return far_from_random && !NearlyRandom(sample, kNamedEntropyDeficit);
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
  return Warning(promised, kRandomBytes);
}

std::optional<std::string> JudgeAgainstPromise(const Promise& promise,
                                               std::span<const uint8_t> sample, int64_t file_size,
                                               MagicCookie& magic) {
  if (sample.empty()) return std::nullopt;
  switch (promise.kind) {
    case Promise::Kind::kRandomByDesign:
      return std::nullopt;
    case Promise::Kind::kNothing:
      if (!LooksRandom(sample, file_size, magic)) return std::nullopt;
      return Format(
          "the result does not look like a file of any kind: %s. The phrase, the lexicon or a "
          "start index may be wrong.",
          kRandomBytes);
    case Promise::Kind::kTypes:
      break;
  }
  const std::vector<std::string>& types = promise.types.types;
  const bool only = types.size() == 1;
  if (std::all_of(types.begin(), types.end(),
                  [&](const std::string& type) { return Judgeable(type, only); })) {
    return JudgeDecryptedResult(promise.types, sample, file_size, magic);
  }
  // Each type as if it were the name's only one: the promise is kept when the bytes fit any.
  std::optional<std::string> first_warning;
  for (const std::string& type : types) {
    std::optional<std::string> warning;
    if (Judgeable(type, true)) {
      PromisedType one = promise.types;
      one.types = {type};
      one.text = IsTextType(type);
      warning = JudgeDecryptedResult(one, sample, file_size, magic);
    } else if (LooksRandom(sample, file_size, magic)) {
      warning = Warning(promise.types, kRandomBytes);
    }
    if (!warning) return std::nullopt;
    if (!first_warning) first_warning = warning;
  }
  // The warning says what GIO's guess, the first type, expected.
  return first_warning;
}

std::optional<std::string> JudgeReplacement(std::span<const uint8_t> sample, int64_t file_size,
                                            std::span<const uint8_t> replaced,
                                            int64_t replaced_size, MagicCookie& magic) {
  if (sample.empty() || replaced.empty()) return std::nullopt;
  // A result too short to look random still shows a wrong key where it is not text and the file
  // it would replace is: random bytes of that length are rarely text.
  const bool short_noise = sample.size() < kFewestJudgedBytes && !Constant(sample) &&
                           !magic.IsText(sample) && magic.IsText(replaced);
  if ((!short_noise && !LooksRandom(sample, file_size, magic)) ||
      LooksRandom(replaced, replaced_size, magic)) {
    return std::nullopt;
  }
  return std::string(
      "the result's bytes look random and those of the file it would replace do not. The phrase, "
      "the lexicon or a start index may be wrong.");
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

Verdict Answer(const JudgeRequest& request, MagicCookie* magic) {
  const auto mistake = [](const std::optional<std::string>& warning, Verdict::Ground ground) {
    return warning ? Verdict{Verdict::Kind::kMistake, *warning, ground} : Verdict{};
  };
  const auto no_database = [] {
    return Verdict{Verdict::Kind::kNotJudged, "libmagic's database cannot be loaded"};
  };
  if (request.kind == JudgeRequest::Kind::kEncryptionSource) {
    if (!NamesEncryptedFile(request.name) || !SourceMayLookRandom(request.sample)) return {};
    if (magic == nullptr) return no_database();
    return mistake(JudgeEncryptionSource(request.name, request.sample, *magic),
                   Verdict::Ground::kPromise);
  }
  if (request.sample.empty()) return {};
  if (magic == nullptr) return no_database();
  if (!MimeDatabaseLoaded()) {
    return {Verdict::Kind::kNotJudged, "the shared MIME database cannot be read"};
  }
  if (request.kind == JudgeRequest::Kind::kDecryptedResult) {
    Promise promise = PromiseOf(request.name);
    if (promise.kind == Promise::Kind::kNothing && !request.fallback_name.empty()) {
      promise = PromiseOf(request.fallback_name);
    }
    const Verdict::Ground ground = promise.kind == Promise::Kind::kNothing
                                       ? Verdict::Ground::kRandom
                                       : Verdict::Ground::kPromise;
    Verdict verdict =
        mistake(JudgeAgainstPromise(promise, request.sample, request.file_size, *magic), ground);
    if (verdict.IsMistake()) return verdict;
    verdict = mistake(JudgeReplacement(request.sample, request.file_size, request.replaced,
                                       request.replaced_size, *magic),
                      Verdict::Ground::kReplacement);
    if (verdict.IsMistake()) return verdict;
    // Plausible: by what the name promised, by the bytes alone, or not told at all.
    const bool told =
        promise.kind == Promise::Kind::kTypes ||
        (promise.kind == Promise::Kind::kNothing && request.sample.size() >= kFewestJudgedBytes);
    verdict.ground = told ? ground : Verdict::Ground::kNone;
    return verdict;
  }
  return mistake(JudgeReplacement(request.sample, request.file_size, request.replaced,
                                  request.replaced_size, *magic),
                 Verdict::Ground::kReplacement);
}

}  // namespace torvek
