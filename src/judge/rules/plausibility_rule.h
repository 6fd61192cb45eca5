// SPDX-License-Identifier: GPL-3.0-or-later
// The rule by which a result is judged against what its name promises. Our encrypted files carry
// no header and no check value, so a wrong phrase, lexicon or start index decrypts to bytes that
// look random; what was encrypted almost never did, or else says what it is in its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "judge/protocol/judge_protocol.h"
#include "judge/rules/content_type.h"
#include "judge/rules/magic_cookie.h"
#include "judge/rules/random_looking.h"

namespace torvek {

// How far below the entropy of as many random bytes a sample may fall and still count as random.
// The garbage of a mistaken decryption falls short of it when an orderly original meets few key
// tables: a pass 1 start index off by one maps each byte through one of a few permutations, so
// runs of equal bytes come out as short repeating patterns. Two limits:
// - content that GIO or libmagic names as some other format: near random only, since right
//   results of formats that the two name differently (Python byte code: libmagic's
//   application/x-bytecode.python is not GIO's application/x-python-bytecode) measured at least
//   2.1 bits below random on our corpus;
// - content that neither names, though the promised type is one they recognise by content (text,
//   or a type with magic rules): wide, stopping short of nearly constant bytes, which no one would
//   call random (a disk image's zeros).
inline constexpr double kNamedEntropyDeficit = 1.5;
inline constexpr double kUnnamedEntropyDeficit = 5.0;
// A source named .Tv2 counts as encrypted only when it is near random. Our encryption of a file
// with long runs of equal bytes is not (the same short patterns again), and a wider limit took
// in other binary files under that name on our corpus (time zone data), so those are missed.
inline constexpr double kSourceEntropyDeficit = 1.5;
static_assert(kNamedEntropyDeficit < kUnnamedEntropyDeficit);

// Whether a sample comes near enough to random that the judgements below need libmagic at all:
// most right results are far from random (text, uncompressed formats), and for them the database,
// whose loading costs a few milliseconds, is never loaded.
bool ResultMayLookRandom(std::span<const uint8_t> sample);
bool SourceMayLookRandom(std::span<const uint8_t> sample);

// Judges the first bytes of a decrypted result of `file_size` bytes (at most
// kPlausibilitySampleBytes; fewer when the result is shorter) against the promised types; the
// warning, or nothing. In this order:
// - a promised format whose structure is checked (format_structure.h) and whose signature the
//   bytes begin with: a warning when the structure is broken, else none;
// - a promise of such formats only, whose signatures the bytes lack: a warning unless the bytes
//   are text, one byte repeated, or a real format that libmagic and GIO both name (a file
//   misnamed);
// - otherwise a warning when the bytes are not text, neither libmagic nor GIO finds in them a
//   promised type or a format that both agree on, and they come near enough to random (the
//   limits above).
std::optional<std::string> JudgeDecryptedResult(const PromisedType& promised,
                                                std::span<const uint8_t> sample, int64_t file_size,
                                                MagicCookie& magic);

// Judges the first bytes of a decrypted result against what its name promises: nothing to say of
// contents that look random by design; for a name that promises nothing, a warning when the bytes
// look random (random_looking.h); for types that can all be judged, JudgeDecryptedResult; and
// for types of which some cannot be judged by content (a raw disk image, PageMaker beside Perl),
// a warning only when the bytes fit none of them: none that can be judged, and, for the others,
// they look random.
std::optional<std::string> JudgeAgainstPromise(const Promise& promise,
                                               std::span<const uint8_t> sample, int64_t file_size,
                                               MagicCookie& magic);

// Judges a decrypted result that would replace an existing file by the first bytes of both: a
// warning when the result looks random and the file it would replace does not (an empty file
// tells nothing).
std::optional<std::string> JudgeReplacement(std::span<const uint8_t> sample, int64_t file_size,
                                            std::span<const uint8_t> replaced,
                                            int64_t replaced_size, MagicCookie& magic);

// The judge's answer to a request, as its process gives it; `magic` is null when libmagic's
// database could not be loaded, and every judgement that needs it then fails.
Verdict Answer(const JudgeRequest& request, MagicCookie* magic);

// Judges the first bytes of a source about to be encrypted whose name ends in our encrypted
// extension (callers check the name, see base/encrypted_name.h): the warning when they are not
// text, neither libmagic nor GIO names a format in them, and they come within
// kSourceEntropyDeficit of random. `source_name` goes into the message as given.
std::optional<std::string> JudgeEncryptionSource(const std::string& source_name,
                                                 std::span<const uint8_t> sample,
                                                 MagicCookie& magic);

}  // namespace torvek
