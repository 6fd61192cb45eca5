// SPDX-License-Identifier: GPL-3.0-or-later
// Notices a mistake that the cipher cannot: a decrypted result that looks nothing like what its
// name promises (a wrong phrase, lexicon or start index), or a source about to be encrypted that
// looks encrypted already. The judging itself runs in the judge's process (judge_process.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "judge/protocol/judge_protocol.h"

namespace torvek {

// Use: make the check when the run starts, so that the judge's set-up (GIO's MIME database and
// libmagic's: a few milliseconds) overlaps the passes; hand it the first SampleBytes() bytes of
// the result (of the source, when encrypting) once they exist; and ask for the verdict before the
// result is committed:
//
//   auto check = PlausibilityCheck::ForDecryptedResult(output_name, input_name_without_tv2);
//   ... run the passes ...
//   check->Submit(first_bytes, result_size);
//   const Verdict verdict = check->Result();
//
// Judging a sample costs a few microseconds when it is far from random or text (most right
// results), 10 to 150 when it is a compressed format, and about 200 when it is random, as a
// mistaken result is; see bench/plausibility_measure. The verdict comes within kJudgeTimeout
// whatever the judge's databases do; a judge that fails gives a verdict that says so.
//
// The object is used by one thread at a time.
class PlausibilityCheck {
 public:
  // Judges a decrypted result against what `expected_name` promises (the output's name), or, when
  // that promises nothing, `fallback_name` (the input's without .Tv2: a result written to
  // standard output or to a name without an extension); a result whose names promise nothing is
  // judged by its bytes alone (plausibility_rule.h). Given the file it would replace, also by
  // that file's first bytes.
  static std::unique_ptr<PlausibilityCheck> ForDecryptedResult(std::string expected_name,
                                                               std::string fallback_name = {});
  // Judges a decrypted result only by the file it would replace, once that file is known (the
  // window's save dialog names it after the result was judged by its name).
  static std::unique_ptr<PlausibilityCheck> ForReplacement();
  // Judges a source about to be encrypted, named `source_name` (as the user gave it; it appears
  // in the verdict as it stands, and a front end escapes its control characters as in every
  // message): only a name ending in .Tv2 is judged.
  static std::unique_ptr<PlausibilityCheck> ForEncryptionSource(std::string source_name);
  // The check of a run's decrypted result, as both programs make it: by the output's name (empty
  // where there is none yet, or a stream), else by the input's without .Tv2, or as it stands where
  // it has none; standard input ("-") promises nothing.
  struct RunNames {
    std::string output;
    std::string input;
  };
  static std::unique_ptr<PlausibilityCheck> ForRunResult(const RunNames& names);

  // A verdict never asked for is abandoned: the judge is stopped rather than waited for.
  ~PlausibilityCheck();
  PlausibilityCheck(const PlausibilityCheck&) = delete;
  PlausibilityCheck& operator=(const PlausibilityCheck&) = delete;

  // How many of the first bytes the judgement wants; 0 when nothing will be judged (the names
  // alone told), so that none need be collected.
  size_t SampleBytes() const;

  // Hands over the first min(SampleBytes(), file size) bytes of a file of `file_size` bytes,
  // copied, and as many of the file that the result would replace, if any. At most once.
  void Submit(std::span<const uint8_t> sample, int64_t file_size,
              std::span<const uint8_t> replaced = {}, int64_t replaced_size = 0);

  // The verdict: plausible when nothing was submitted or nothing is judged. Waits for the judge.
  Verdict Result();

  // Submit and Result in one.
  Verdict Judge(std::span<const uint8_t> sample, int64_t file_size,
                std::span<const uint8_t> replaced = {}, int64_t replaced_size = 0);

 private:
  explicit PlausibilityCheck(JudgeRequest request, bool judged);

  JudgeRequest request_;
  bool judged_;
  bool submitted_ = false;
  bool answered_ = false;
};

// Judges a source about to be encrypted by its first bytes, read from `fd` (a file of `size`
// bytes): plausible unless `source_name` (as the verdict names it) ends in .Tv2 and the bytes look
// encrypted already. Throws StreamReadError naming `read_name` when they cannot be read.
Verdict JudgeSourceBeforeWork(const std::string& source_name, int fd, int64_t size,
                              const std::string& read_name);

}  // namespace torvek
