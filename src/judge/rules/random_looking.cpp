// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes that look as a wrong key leaves them.
#include "judge/rules/random_looking.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "judge/rules/byte_statistics.h"
#include "judge/rules/content_type.h"
#include "judge/rules/format_structure.h"
#include "judge/rules/named_type.h"
#include "judge/rules/plausibility_rule.h"

namespace torvek {

namespace {

// How far below random the first kFewestJudgedBytes may fall and still count as random: random
// bytes measure 5.7 bits there, give or take 0.1, and the header of a file's own format (magic,
// sizes, flags, zeros) measures far less.
constexpr double kHeadEntropyDeficit = 0.5;
// The bytes of a signature, at most, that the head leaves out.
constexpr size_t kSignatureBytes = 8;

// The families of libmagic's descriptions that random bytes get, from rules that look at a byte
// or two: libmagic 5.44 gave these to 91 % of the 5.5 % of 100,000 random 4 KiB samples that it
// described at all (bench/plausibility_measure --random counts them), and to the mistaken results
// of the corpus. Such a description says nothing of where the bytes came from.
constexpr std::string_view kChanceDescriptions[] = {
    "OpenPGP ",
    "PGP ",
    "DOS executable",
    "COM executable for DOS",
    "MS-DOS executable",
    "zlib compressed data",
    "MPEG-4 LOAS",
    "MPEG ADTS",
    "big endian ispell",
    "little endian ispell",
    "MIDI audio System Exclusive",
    "Award BIOS Logo",
    "SVr3 curses",
    "SVr4 curses",
    "BS image",
    "Clarion Developer",
    "ARC archive",
    "88K BCS",
    "frozen file",
};

// Whether libmagic describes the bytes as a format, by more than a rule that random bytes pass.
bool Described(std::span<const uint8_t> sample, MagicCookie& magic) {
  const std::string description = magic.Describe(sample);
  if (description == "data") return false;
  return std::none_of(std::begin(kChanceDescriptions), std::end(kChanceDescriptions),
                      [&](std::string_view chance) { return description.starts_with(chance); });
}

// What the checked formats whose signature begins the bytes make of their structure: intact (or
// not known) when any of them finds it so, broken when every one does, and nothing when none
// begins them. A gzip file is checked both as a compressed tar and as gzip.
std::optional<Structure> SignedStructure(std::span<const uint8_t> sample, int64_t file_size) {
  std::optional<Structure> found;
  for (const FileFormat& format : FileFormats()) {
    if (!format.always_signed || !format.begins(sample)) continue;
    if (format.check(sample, file_size).structure != Structure::kBroken) return Structure::kIntact;
    found = Structure::kBroken;
  }
  return found;
}

// Formats pad, align and end their fields with zeros (ones where storage is erased, blanks in
// text-like data); a wrong key turns those runs into runs and short patterns of any byte value.
bool PadsAsFilesDo(std::span<const uint8_t> sample) {
  const uint8_t commonest = CommonestByte(sample);
  return commonest == 0x00 || commonest == 0xff || commonest == ' ';
}

// Whether the first bytes are four letters or digits, three of them different, as a format's name
// for itself: random bytes begin so one time in 600, and the runs that a wrong key leaves where
// zeros were are of one or two values.
bool SignatureInLetters(std::span<const uint8_t> sample) {
  constexpr size_t kLetters = 4;
  const auto letter = [](uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  };
  const std::span<const uint8_t> head = sample.first(kLetters);
  if (!std::all_of(head.begin(), head.end(), letter)) return false;
  std::array<uint8_t, kLetters> sorted{};
  std::copy(head.begin(), head.end(), sorted.begin());
  std::sort(sorted.begin(), sorted.end());
  return std::unique(sorted.begin(), sorted.end()) - sorted.begin() >= 3;
}

// Whether the bytes hold a run that repeats a short pattern of arbitrary byte values: what a wrong
// key makes of a run of one byte, where the tables it meets repeat in a cycle ("00 52 82 e1 3a"
// again and again). A file repeats patterns of its own values: records of zeros and small
// numbers, blanks, text.
bool RepeatsArbitraryPattern(std::span<const uint8_t> sample) {
  constexpr size_t kShortest = 3;
  constexpr size_t kLongest = 32;
  constexpr size_t kRepeats = 4;
  const auto arbitrary = [](uint8_t b) { return b >= 0x10 && b != 0x20 && b != 0xff; };
  for (size_t period = kShortest; period <= kLongest; ++period) {
    size_t run = 0;  // bytes so far that equal the byte a period before
    for (size_t at = period; at < sample.size(); ++at) {
      run = sample[at] == sample[at - period] ? run + 1 : 0;
      if (run < period * (kRepeats - 1)) continue;
      const std::span<const uint8_t> unit = sample.subspan(at + 1 - period, period);
      std::array<bool, 256> seen{};
      size_t distinct = 0;
      size_t odd = 0;
      for (const uint8_t b : unit) {
        distinct += seen[b] ? 0 : 1;
        seen[b] = true;
        odd += arbitrary(b) ? 1 : 0;
      }
      // A unit of one or two values is a run or an alternation, which files hold.
      if (distinct >= 3 && odd * 2 > period) return true;
      run = 0;
    }
  }
  return false;
}

}  // namespace

bool LooksRandom(std::span<const uint8_t> sample, int64_t file_size, MagicCookie& magic) {
  if (sample.size() < kFewestJudgedBytes || Constant(sample) || magic.IsText(sample)) return false;
  if (const std::optional<Structure> signed_structure = SignedStructure(sample, file_size)) {
    return *signed_structure == Structure::kBroken;
  }
  const std::optional<std::string> named = MagicNamedType(sample, magic);
  const std::optional<std::string> sniffed = SniffedBinaryType(sample);
  if (named && sniffed && SameKind(*named, *sniffed)) return false;
  // A wrong key leaves the first bytes random too, where a format keeps its header; the head is
  // taken after a signature's place, which a mistake sometimes leaves right.
  const bool head_random =
      NearlyRandom(sample.subspan(std::min(kSignatureBytes, sample.size() - kFewestJudgedBytes),
                                  kFewestJudgedBytes),
                   kHeadEntropyDeficit);
  if (!head_random && Described(sample, magic)) return false;
  if (head_random || NearlyRandom(sample, kNamedEntropyDeficit)) return true;
  // Formats name themselves in letters at the start ("rust", "VIMspell", "MIME-TreeMagic"); had a
  // wrong key left such a name right, it would have spread the bytes after it near random.
  if (SignatureInLetters(sample)) return false;
  return !PadsAsFilesDo(sample) || RepeatsArbitraryPattern(sample);
}

}  // namespace torvek
