// SPDX-License-Identifier: GPL-3.0-or-later
// Notices a mistake that the cipher cannot: a decrypted result that looks nothing like what its
// name promises (a wrong phrase, lexicon or start index), or a source about to be encrypted that
// looks encrypted already. A judgement, never an error: it only ever adds a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvek {

// Use: make the check when the run starts, so that its set-up (GIO's MIME database, and libmagic's
// compiled database once a sample comes near random: about 6 ms together) runs on a thread of its
// own while the cipher works (a sample far from random, as most right results are, never loads
// libmagic); hand it the first SampleBytes() bytes of the result (of the source, when encrypting)
// once they exist; and ask for the verdict when the run is done:
//
//   auto check = PlausibilityCheck::ForDecryptedResult(output_name);
//   ... run the passes ...
//   check->Submit(first_bytes);      // judged on the check's thread, e.g. while the output flushes
//   ... flush and rename the output ...
//   if (auto warning = check->Verdict()) tell the user "warning: " + *warning
//
// Judging a sample costs a few microseconds when it is far from random or text (most right
// results), 10 to 150 when it is a compressed format, and about 200 when it is random, as a
// mistaken result is (medians over our corpus: 27 microseconds right, 210 mistaken; see
// bench/plausibility_measure). Submitting before the output is flushed hides even that.
//
// The object is used by one thread, the one that made it; its own thread touches nothing of the
// caller's (Submit copies the sample) and takes no signal but the faults it could raise itself.
// When libmagic or GIO's database cannot be had, or anything else fails on that thread, there is no
// judgement: a check never fails a command. The destructor waits for the check's thread, which has
// at most the set-up left to finish (a few milliseconds) when no sample came.
class PlausibilityCheck {
 public:
  // Judges a decrypted result against the type that `expected_name` promises: the output's name,
  // or the source's without .Tv2 when the output has none of its own (standard output). A name
  // without a specific type (none, .bin, one that several types claim, our own .Tv2) is never
  // judged.
  static std::unique_ptr<PlausibilityCheck> ForDecryptedResult(std::string expected_name);
  // Judges a source about to be encrypted, named `source_name` (as the user gave it; it appears
  // in the warning as it stands, and a front end escapes its control characters as in every
  // message): only a name ending in .Tv2 is judged.
  static std::unique_ptr<PlausibilityCheck> ForEncryptionSource(std::string source_name);

  ~PlausibilityCheck();
  PlausibilityCheck(const PlausibilityCheck&) = delete;
  PlausibilityCheck& operator=(const PlausibilityCheck&) = delete;

  // How many of the first bytes the judgement wants; 0 when nothing will be judged (the name
  // alone told), so that none need be collected.
  size_t SampleBytes() const;

  // Hands over the first min(SampleBytes(), file size) bytes, copied; judging starts at once on
  // the check's thread. At most once.
  void Submit(std::span<const uint8_t> sample);

  // The warning, or nothing: waits until the set-up and the judging are done. Nothing when no
  // sample was submitted, and on any call after the first.
  std::optional<std::string> Verdict();

  // Submit and Verdict in one: waits for the set-up if it is still running.
  std::optional<std::string> Judge(std::span<const uint8_t> sample);

 private:
  enum class Kind { kDecryptedResult, kEncryptionSource };
  PlausibilityCheck(Kind kind, std::string name);

  bool submitted_ = false;
  // Declared before the sample's promise, so destroyed after it: a promise broken unfulfilled
  // releases the thread, and then the verdict's destructor joins it.
  std::future<std::optional<std::string>> verdict_;
  std::promise<std::vector<uint8_t>> sample_;
};

}  // namespace torvek
