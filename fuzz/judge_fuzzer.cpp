// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: what the judge reads from outside. The bytes are the sample of a file of a size
// taken from the input, and every format whose signature they begin with checks its structure,
// as the judge does; or they are read as requests and as an answer of the judge's protocol, whose
// decoders must refuse them or take them whole, and give back what they took.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "judge/protocol/judge_protocol.h"
#include "judge/rules/format_structure.h"

namespace torvek::fuzz {
namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void StructureChecks(std::span<const uint8_t> sample, int64_t file_size) {
  for (const FileFormat& format : FileFormats()) {
    if (!format.begins(sample)) continue;
    const StructureFinding finding = format.check(sample, file_size);
    if (finding.structure == Structure::kBroken && finding.at > sample.size()) {
      std::fprintf(stderr, "%s: broken at %zu of %zu bytes\n", format.name.c_str(), finding.at,
                   sample.size());
      std::abort();
    }
  }
}

void Request(std::span<const uint8_t> bytes) {
  const int fd = ::memfd_create("request", MFD_CLOEXEC);
  Check(fd >= 0);
  Check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  Check(::lseek(fd, 0, SEEK_SET) == 0);
  // Requests one after another, as the judge reads them, until one is refused or the bytes end.
  while (const std::optional<JudgeRequest> request = ReadRequest(fd)) {
    Check(request->sample.size() <= kPlausibilitySampleBytes);
    Check(request->replaced.size() <= kPlausibilitySampleBytes);
    Check(request->file_size >= static_cast<int64_t>(request->sample.size()));
    // What was taken is given back the same.
    const std::vector<uint8_t> again = EncodeRequest(*request);
    const int copy = ::memfd_create("again", MFD_CLOEXEC);
    Check(copy >= 0);
    Check(::write(copy, again.data(), again.size()) == static_cast<ssize_t>(again.size()));
    Check(::lseek(copy, 0, SEEK_SET) == 0);
    const std::optional<JudgeRequest> reread = ReadRequest(copy);
    ::close(copy);
    Check(reread.has_value() && reread->kind == request->kind && reread->name == request->name &&
          reread->fallback_name == request->fallback_name &&
          reread->file_size == request->file_size && reread->sample == request->sample &&
          reread->replaced == request->replaced && reread->replaced_size == request->replaced_size);
  }
  ::close(fd);
}

void Answer(std::span<const uint8_t> bytes) {
  // As the programs receive it, a piece at a time: once complete or malformed it stays so.
  std::vector<uint8_t> received;
  for (const uint8_t byte : bytes) {
    received.push_back(byte);
    const PartialVerdict partial = DecodeVerdict(received);
    Check(!(partial.complete && partial.malformed));
    if (partial.malformed) return;
    if (partial.complete) {
      Check(partial.verdict.text.size() <= kMaxJudgeText);
      Check(EncodeVerdict(partial.verdict) == received);
      return;
    }
  }
}

}  // namespace
}  // namespace torvek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  torvek::fuzz::FuzzInput in(data, size);
  const uint8_t part = in.Byte();
  // A file as large as the sample, or larger by an amount from the input.
  const uint32_t beyond = in.Word();
  const std::span<const uint8_t> rest(in.Rest(), in.RestSize());
  switch (part % 3) {
    case 0: {
      const std::span<const uint8_t> sample =
          rest.first(std::min(rest.size(), torvek::kPlausibilitySampleBytes));
      torvek::fuzz::StructureChecks(sample,
                                    static_cast<int64_t>(sample.size()) + (beyond >> (part % 32)));
      break;
    }
    case 1:
      torvek::fuzz::Request(rest);
      break;
    default:
      torvek::fuzz::Answer(rest);
      break;
  }
  return 0;
}
