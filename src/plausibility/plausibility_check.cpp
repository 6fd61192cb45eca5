// SPDX-License-Identifier: GPL-3.0-or-later
// A judgement asked of the judge's process.
#include "plausibility/plausibility_check.h"

#include <algorithm>
#include <utility>

#include "base/check.h"
#include "base/encrypted_name.h"
#include "plausibility/judge_process.h"

namespace torvek {

PlausibilityCheck::PlausibilityCheck(JudgeRequest request, bool judged)
    : request_(std::move(request)), judged_(judged) {
  // Started now, so that its set-up runs while the caller works.
  if (judged_) JudgeProcess::Shared().Start();
}

// Only a request that was sent and not yet waited for has an answer outstanding. A check that was
// never submitted leaves the judge alone.
PlausibilityCheck::~PlausibilityCheck() {
  if (submitted_ && judged_ && !answered_) JudgeProcess::Shared().Abandon();
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForDecryptedResult(
    std::string expected_name, std::string fallback_name) {
  // Our own encrypted files are random by design: such a name promises nothing.
  const auto promising = [](const std::string& name) {
    return !name.empty() && !NamesEncryptedFile(name);
  };
  // Decided before the names are moved into the request, since a moved-from string no longer
  // tells. One promising name is enough: an empty expected name with the fallback "report.pdf" is
  // judged.
  const bool judged = promising(expected_name) || promising(fallback_name);
  JudgeRequest request;
  request.kind = JudgeRequest::Kind::kDecryptedResult;
  request.name = std::move(expected_name);
  request.fallback_name = std::move(fallback_name);
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<PlausibilityCheck>(new PlausibilityCheck(std::move(request), judged));
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForEncryptionSource(std::string source_name) {
  const bool judged = NamesEncryptedFile(source_name);
  JudgeRequest request;
  request.kind = JudgeRequest::Kind::kEncryptionSource;
  request.name = std::move(source_name);
  return std::unique_ptr<PlausibilityCheck>(new PlausibilityCheck(std::move(request), judged));
}

size_t PlausibilityCheck::SampleBytes() const { return judged_ ? kPlausibilitySampleBytes : 0; }

void PlausibilityCheck::Submit(std::span<const uint8_t> sample, int64_t file_size) {
  TORVEK_CHECK(!submitted_);
  // Set even when nothing is judged, so a second Submit fails the check above either way.
  submitted_ = true;
  if (!judged_) return;
  // Taking more than the span holds would be undefined, so a short sample is used whole and a long
  // one is cut. The file size is passed on uncut.
  const std::span<const uint8_t> wanted = sample.first(std::min(sample.size(), SampleBytes()));
  request_.sample.assign(wanted.begin(), wanted.end());
  request_.file_size = file_size;
  JudgeProcess::Shared().Send(request_);
}

Verdict PlausibilityCheck::Result() {
  if (!submitted_ || !judged_ || answered_) return {};
  // Marked before the wait, so the destructor does not abandon a request that Await has taken
  // over. The verdict is not stored: a later call returns a default one.
  answered_ = true;
  return JudgeProcess::Shared().Await();
}

Verdict PlausibilityCheck::Judge(std::span<const uint8_t> sample, int64_t file_size) {
  Submit(sample, file_size);
  return Result();
}

}  // namespace torvek
