// SPDX-License-Identifier: GPL-3.0-or-later
// The set-up and the judgement of a plausibility check, on a thread of their own.
#include "plausibility/plausibility_check.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/check.h"
#include "base/termination.h"
#include "plausibility/content_type.h"
#include "plausibility/magic_cookie.h"
#include "plausibility/plausibility_rule.h"

namespace torvek {

namespace {

// Everything here may fail (a missing database, no memory, a broken promise when no sample comes),
// and every failure means the same: no judgement.
std::optional<std::string> SetUpAndJudgeResult(const std::string& expected_name,
                                               std::future<std::vector<uint8_t>> sample) noexcept {
  LeaveSignalsToTheMainThread();
  try {
    const std::optional<PromisedType> promised = TypeFromName(expected_name);
    if (!promised) return std::nullopt;
    const std::vector<uint8_t> bytes = sample.get();
    if (!ResultMayLookRandom(bytes)) return std::nullopt;
    std::optional<MagicCookie> magic = MagicCookie::Load();
    if (!magic) return std::nullopt;
    return JudgeDecryptedResult(*promised, bytes, *magic);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> SetUpAndJudgeSource(const std::string& source_name,
                                               std::future<std::vector<uint8_t>> sample) noexcept {
  LeaveSignalsToTheMainThread();
  try {
    LoadContentTypes();
    const std::vector<uint8_t> bytes = sample.get();
    if (!SourceMayLookRandom(bytes)) return std::nullopt;
    std::optional<MagicCookie> magic = MagicCookie::Load();
    if (!magic) return std::nullopt;
    return JudgeEncryptionSource(source_name, bytes, *magic);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

PlausibilityCheck::PlausibilityCheck(Kind kind, std::string name) {
  if (kind == Kind::kEncryptionSource ? !NamesEncryptedFile(name) : NamesEncryptedFile(name)) {
    return;
  }
  try {
    auto job = kind == Kind::kDecryptedResult ? SetUpAndJudgeResult : SetUpAndJudgeSource;
    verdict_ = std::async(std::launch::async, job, std::move(name), sample_.get_future());
  } catch (const std::system_error&) {
    // No thread to be had: no judgement.
  }
}

PlausibilityCheck::~PlausibilityCheck() = default;

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForDecryptedResult(
    std::string expected_name) {
  return std::unique_ptr<PlausibilityCheck>(
      new PlausibilityCheck(Kind::kDecryptedResult, std::move(expected_name)));
}

std::unique_ptr<PlausibilityCheck> PlausibilityCheck::ForEncryptionSource(std::string source_name) {
  return std::unique_ptr<PlausibilityCheck>(
      new PlausibilityCheck(Kind::kEncryptionSource, std::move(source_name)));
}

size_t PlausibilityCheck::SampleBytes() const {
  return verdict_.valid() ? kPlausibilitySampleBytes : 0;
}

void PlausibilityCheck::Submit(std::span<const uint8_t> sample) {
  TORVEK_CHECK(!submitted_);
  submitted_ = true;
  if (!verdict_.valid()) return;
  const std::span<const uint8_t> wanted = sample.first(std::min(sample.size(), SampleBytes()));
  try {
    sample_.set_value(std::vector<uint8_t>(wanted.begin(), wanted.end()));
  } catch (...) {
    // No memory for 4 KiB: a fresh promise breaks the one the thread waits on, and it ends
    // without a judgement.
    sample_ = std::promise<std::vector<uint8_t>>();
  }
}

std::optional<std::string> PlausibilityCheck::Verdict() {
  if (!submitted_ || !verdict_.valid()) return std::nullopt;
  return verdict_.get();
}

std::optional<std::string> PlausibilityCheck::Judge(std::span<const uint8_t> sample) {
  Submit(sample);
  return Verdict();
}

}  // namespace torvek
