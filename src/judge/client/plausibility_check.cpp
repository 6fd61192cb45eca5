// SPDX-License-Identifier: GPL-3.0-or-later
// A judgement asked of the judge's process.
#include "judge/client/plausibility_check.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/encrypted_name.h"
#include "base/file_head.h"
#include "judge/client/judge_process.h"

namespace torvek {

// Turns one question about a file's first bytes into a single exchange with the shared judge
// process. A factory fills in the kind and the names, the constructor starts the process early,
// Submit adds the samples and sends, and Result waits for the answer. The flags judged_,
// submitted_ and answered_ decide whether the process is involved at all. JudgeProcess holds one
// outstanding request, so a check must be answered or destroyed before another one submits.
PlausibilityCheck::PlausibilityCheck(JudgeRequest request, bool judged)
    : request_(std::move(request)), judged_(judged) {
  // Started now, so that its set-up runs while the caller works.
  if (judged_) JudgeProcess::Shared().Start();
}

PlausibilityCheck::~PlausibilityCheck() {
  // Only a request that was really sent and not yet awaited is abandoned; otherwise the process is
  // left running for the next check.
  if (submitted_ && judged_ && !answered_) JudgeProcess::Shared().Abandon();
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForDecryptedResult(
    std::string expected_name, std::string fallback_name) {
  JudgeRequest request;
  request.kind = JudgeRequest::Kind::kDecryptedResult;
  request.name = std::move(expected_name);
  request.fallback_name = std::move(fallback_name);
  return std::unique_ptr<PlausibilityCheck>(new PlausibilityCheck(std::move(request), true));
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForReplacement() {
  JudgeRequest request;
  request.kind = JudgeRequest::Kind::kReplacement;
  return std::unique_ptr<PlausibilityCheck>(new PlausibilityCheck(std::move(request), true));
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForEncryptionSource(std::string source_name) {
  // Worked out before source_name is moved into the request below, which leaves the string
  // unspecified.
  const bool judged = NamesEncryptedFile(source_name);
  JudgeRequest request;
  request.kind = JudgeRequest::Kind::kEncryptionSource;
  request.name = std::move(source_name);
  return std::unique_ptr<PlausibilityCheck>(new PlausibilityCheck(std::move(request), judged));
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForRunResult(const RunNames& names) {
  std::string fallback;
  // For "-" the fallback stays empty; a name from which DecryptedName gets nothing is used
  // unchanged.
  if (names.input != "-") fallback = DecryptedName(names.input).value_or(names.input);
  return ForDecryptedResult(names.output, fallback);
}

Verdict JudgeSourceBeforeWork(const std::string& source_name, int fd, int64_t size,
                              const std::string& read_name) {
  const std::unique_ptr<PlausibilityCheck> check =
      PlausibilityCheck::ForEncryptionSource(source_name);
  // Zero means the name alone settled it, so the source is not read at all.
  if (check->SampleBytes() == 0) return {};
  return check->Judge(FirstBytes(fd, size, check->SampleBytes(), read_name), size);
}

size_t PlausibilityCheck::SampleBytes() const { return judged_ ? kPlausibilitySampleBytes : 0; }

void PlausibilityCheck::Submit(std::span<const uint8_t> sample, int64_t file_size,
                               std::span<const uint8_t> replaced, int64_t replaced_size) {
  TORVEK_CHECK(!submitted_);
  TORVEK_CHECK(file_size >= 0 && replaced_size >= 0);
  submitted_ = true;
  // A replacement of nothing, or by nothing, has nothing to be judged by.
  if (request_.kind == JudgeRequest::Kind::kReplacement && (replaced.empty() || sample.empty())) {
    // From here on Result gives a default verdict without waiting, and the destructor has nothing
    // to abandon.
    judged_ = false;
  }
  if (!judged_) return;
  const auto first = [this](std::span<const uint8_t> bytes, int64_t size) {
    // Capped by the stated size too, because ReadRequest refuses a sample longer than its file: a
    // 4096-byte buffer for a 300-byte file yields at most 300 bytes.
    return bytes.first(std::min({bytes.size(), SampleBytes(), static_cast<size_t>(size)}));
  };
  const std::span<const uint8_t> wanted = first(sample, file_size);
  request_.sample.assign(wanted.begin(), wanted.end());
  request_.file_size = file_size;
  const std::span<const uint8_t> replaced_wanted = first(replaced, replaced_size);
  request_.replaced.assign(replaced_wanted.begin(), replaced_wanted.end());
  request_.replaced_size = replaced_size;
  JudgeProcess::Shared().Send(request_);
}

Verdict PlausibilityCheck::Result() {
  if (!submitted_ || !judged_ || answered_) return {};
  // Set before waiting, so that a second call returns a default verdict instead of failing Await's
  // check for an outstanding request.
  answered_ = true;
  return JudgeProcess::Shared().Await();
}

Verdict PlausibilityCheck::Judge(std::span<const uint8_t> sample, int64_t file_size,
                                 std::span<const uint8_t> replaced, int64_t replaced_size) {
  Submit(sample, file_size, replaced, replaced_size);
  return Result();
}

}  // namespace torvek
