// SPDX-License-Identifier: GPL-3.0-or-later
// The judge's messages: what is encoded is read back, and what breaks the bounds is refused.
#include "judge/protocol/judge_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "base/file_descriptor.h"

namespace torvek {
namespace {

// Writes the bytes into a pipe and reads a request from its other end.
std::optional<JudgeRequest> ThroughPipe(const std::vector<uint8_t>& bytes) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  const FileDescriptor read_end(ends[0]);
  {
    const FileDescriptor write_end(ends[1]);
    EXPECT_TRUE(WriteAll(write_end.Get(), bytes.data(), bytes.size()));
  }
  return ReadRequest(read_end.Get());
}

TEST(JudgeProtocol, RequestsAndVerdictsComeBackAsSent) {
  JudgeRequest request;
  request.kind = JudgeRequest::Kind::kEncryptionSource;
  request.name = "dir/report.pdf.Tv2";
  request.fallback_name = "report.pdf";
  request.file_size = int64_t{5} << 32;
  request.sample = {0, 1, 2, 255};
  const std::optional<JudgeRequest> read = ThroughPipe(EncodeRequest(request));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->kind, request.kind);
  EXPECT_EQ(read->name, request.name);
  EXPECT_EQ(read->fallback_name, request.fallback_name);
  EXPECT_EQ(read->file_size, request.file_size);
  EXPECT_EQ(read->sample, request.sample);

  const Verdict verdict{Verdict::Kind::kMistake, "the result does not look like text"};
  const std::vector<uint8_t> bytes = EncodeVerdict(verdict);
  for (size_t length = 0; length < bytes.size(); ++length) {
    const PartialVerdict partial =
        DecodeVerdict(std::vector<uint8_t>(bytes.begin(), bytes.begin() + length));
    EXPECT_FALSE(partial.complete || partial.malformed) << length << " bytes";
  }
  const PartialVerdict whole = DecodeVerdict(bytes);
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.verdict, verdict);
}

TEST(JudgeProtocol, WhatBreaksTheBoundsIsRefused) {
  JudgeRequest oversized;
  oversized.sample.assign(kPlausibilitySampleBytes + 1, 0);
  EXPECT_FALSE(ThroughPipe(EncodeRequest(oversized)));
  JudgeRequest long_name;
  long_name.name.assign(kMaxJudgeText + 1, 'a');
  EXPECT_FALSE(ThroughPipe(EncodeRequest(long_name)));
  EXPECT_FALSE(ThroughPipe({9}));  // no such kind
  EXPECT_FALSE(ThroughPipe({}));   // the end of the stream

  std::vector<uint8_t> huge = {static_cast<uint8_t>(Verdict::Kind::kNotJudged)};
  for (int k = 0; k < 8; ++k) huge.push_back(0xff);  // a text of 2^64 - 1 bytes
  EXPECT_TRUE(DecodeVerdict(huge).malformed);
  EXPECT_TRUE(DecodeVerdict({7}).malformed);  // no such kind
}

}  // namespace
}  // namespace torvek
