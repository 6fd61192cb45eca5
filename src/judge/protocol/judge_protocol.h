// SPDX-License-Identifier: GPL-3.0-or-later
// What the programs and their judge of results (the torvek-judge process) say to each other over
// a stream socket: one request, one answer, in turn. Both sides bound every length they read, so a
// side that fails or lies cannot make the other allocate or wait without end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvek {

// How many of a file's first bytes a judgement looks at. libmagic names nearly every format from
// its first few hundred bytes (tar's mark lies at 257; the one format we know that it names only
// further in, ISO 9660 at 32 KiB, begins with 32 KiB of zeros and never looks random); 4 KiB
// measure the entropy of random bytes to within 0.01 bit, and cost about 4 microseconds to count.
// On our corpus libmagic names 98.5 % of the files from their first 4 KiB as from their first
// 64 KiB, and every binary one (the rest are text that it calls by another text type).
inline constexpr size_t kPlausibilitySampleBytes = 4096;

// Fewer bytes than this are never called random: a few bytes of any file may look like anything,
// and text tests pass a quarter of all random four-byte runs. A front end tells such a result as
// too short to judge.
inline constexpr size_t kFewestJudgedBytes = 64;

struct JudgeRequest {
  enum class Kind : uint8_t {
    kDecryptedResult = 1,  // does the result look like what `name` (else `fallback_name`) promises?
    kEncryptionSource = 2,  // does the source named `name` look encrypted already?
    kReplacement = 3,       // may the result replace the file whose first bytes are `replaced`?
  };
  Kind kind = Kind::kDecryptedResult;
  std::string name;
  std::string fallback_name;
  int64_t file_size = 0;
  std::vector<uint8_t> sample;  // at most kPlausibilitySampleBytes
  // kDecryptedResult and kReplacement: the first bytes and the size of the file that the result
  // would replace; none when it replaces nothing.
  std::vector<uint8_t> replaced;  // at most kPlausibilitySampleBytes
  int64_t replaced_size = 0;
};

// What a judgement found.
struct Verdict {
  enum class Kind : uint8_t {
    kPlausible = 0,  // nothing to say: the bytes may well be what was meant
    kMistake = 1,    // `text` says what looks wrong
    kNotJudged = 2,  // no judgement was made; `text` says why
  };
  // What the judgement went by, for a front end that words its question or its report by it. A
  // mistake: what found it. A plausible decrypted result: kPromise, its bytes keep what the name
  // promises; kRandom, the name promises nothing and the bytes do not look random; kNone, nothing
  // could be told (a name of contents that look random by design, or too few bytes).
  enum class Ground : uint8_t {
    kNone = 0,
    kPromise = 1,      // a mistake: the bytes are not what the name promises
    kRandom = 2,       // a mistake: the name promises nothing, and the bytes look random
    kReplacement = 3,  // the bytes look random, and those of the file they would replace do not
  };
  Kind kind = Kind::kPlausible;
  std::string text;
  Ground ground = Ground::kNone;

  bool IsMistake() const { return kind == Kind::kMistake; }
  bool NotJudged() const { return kind == Kind::kNotJudged; }
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// The longest name and answer a side accepts: a path is at most 4 KiB on Linux, an answer a
// sentence that quotes one.
inline constexpr size_t kMaxJudgeText = 16 << 10;

std::vector<uint8_t> EncodeRequest(const JudgeRequest& request);
std::vector<uint8_t> EncodeVerdict(const Verdict& verdict);

// Reads one message from a descriptor, blocking; nothing at the end of the stream or on anything
// malformed.
std::optional<JudgeRequest> ReadRequest(int fd);

// Decodes an answer from the bytes received so far: the verdict once they hold a whole one, with
// `complete` set; an answer that breaks the bounds is a failure.
struct PartialVerdict {
  bool complete = false;
  bool malformed = false;
  Verdict verdict;
};
PartialVerdict DecodeVerdict(const std::vector<uint8_t>& bytes);

// Length-prefixed bytes as the messages above hold them, for the judge's own processes.
void AppendBytes(std::vector<uint8_t>& message, const std::string& bytes);
// Reads such bytes, blocking; false at the end of the stream or when they are over `limit`.
bool ReadBytes(int fd, std::string& bytes, size_t limit);

// How a process ended, for a sentence that names it: "ended with status 1", "was ended by signal
// 31 (Bad system call)".
std::string HowProcessEnded(int wait_status);

}  // namespace torvek
