// SPDX-License-Identifier: GPL-3.0-or-later
// The judge's messages: fixed-width little-endian numbers and length-prefixed bytes.
#include "judge/protocol/judge_protocol.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstring>

#include "base/exception.h"
#include "base/file_descriptor.h"

namespace torvek {

namespace {

// Encodes requests and verdicts into bytes and decodes them again on the other side of the socket.
// Writer builds a whole message in memory. Requests are read straight from the descriptor by the
// ReadExactly family, which blocks until each field is there, while verdicts are parsed by Reader
// from whatever has arrived so far. Fields carry no tags, so EncodeRequest must match ReadRequest,
// and EncodeVerdict must match DecodeVerdict, in order and width.
class Writer {
 public:
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U64(uint64_t value) {
    // Lowest byte first, whatever the machine's own order: 300 (0x12C) becomes 2C 01 followed by
    // six zero bytes.
    for (int k = 0; k < 8; ++k) bytes_.push_back(static_cast<uint8_t>(value >> (8 * k)));
  }
  void Text(const void* data, size_t size) {
    // The length takes eight bytes even for empty data, so "ab" occupies ten bytes in all.
    U64(size);
    const auto* begin = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), begin, begin + size);
  }
  void Text(const std::string& text) { Text(text.data(), text.size()); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads from a span; every read fails once the bytes run out.
class Reader {
 public:
  // Keeps a reference, so the vector must outlive the reader and stay unchanged while it is used.
  explicit Reader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool U8(uint8_t& value) {
    if (at_ + 1 > bytes_.size()) return false;
    value = bytes_[at_++];
    return true;
  }
  bool U64(uint64_t& value) {
    if (at_ + 8 > bytes_.size()) return false;
    value = 0;
    for (int k = 0; k < 8; ++k) value |= uint64_t{bytes_[at_ + k]} << (8 * k);
    at_ += 8;
    return true;
  }
  // false with `bounded` cleared when the length is over `limit`.
  bool Text(std::string& text, size_t limit, bool& bounded) {
    uint64_t size = 0;
    // Leaves `bounded` as the caller set it: a length that is not all there yet is no error.
    if (!U64(size)) return false;
    // Compared with the limit before it is added to at_, since a length near 2^64 would make that
    // sum wrap round and pass the next test.
    bounded = size <= limit;
    if (!bounded || at_ + size > bytes_.size()) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + at_), size);
    at_ += size;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// End of stream and a read error both give false, and the bytes taken until then are lost to the
// stream, so a caller must give up on the message. A size of 0 succeeds without reading.
bool ReadExactly(int fd, void* data, size_t size) {
  auto* at = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t got = ReadRetrying(fd, at, size);
    if (got <= 0) return false;
    at += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

bool ReadU64(int fd, uint64_t& value) {
  uint8_t bytes[8];
  if (!ReadExactly(fd, bytes, sizeof(bytes))) return false;
  value = 0;
  for (int k = 0; k < 8; ++k) value |= uint64_t{bytes[k]} << (8 * k);
  return true;
}

template <class Bytes>
bool ReadBounded(int fd, Bytes& bytes, size_t limit) {
  uint64_t size = 0;
  // The length is checked before the resize, so a false one cannot cause a huge allocation.
  if (!ReadU64(fd, size) || size > limit) return false;
  bytes.resize(size);
  return ReadExactly(fd, bytes.data(), size);
}

}  // namespace

std::vector<uint8_t> EncodeRequest(const JudgeRequest& request) {
  Writer writer;
  writer.U8(static_cast<uint8_t>(request.kind));
  writer.Text(request.name);
  writer.Text(request.fallback_name);
  writer.U64(static_cast<uint64_t>(request.file_size));
  writer.Text(request.sample.data(), request.sample.size());
  writer.Text(request.replaced.data(), request.replaced.size());
  writer.U64(static_cast<uint64_t>(request.replaced_size));
  return writer.Take();
}

std::vector<uint8_t> EncodeVerdict(const Verdict& verdict) {
  Writer writer;
  writer.U8(static_cast<uint8_t>(verdict.kind));
  writer.U8(static_cast<uint8_t>(verdict.ground));
  // Cut to the limit that DecodeVerdict enforces; a longer text would make the whole verdict
  // malformed.
  writer.Text(verdict.text.substr(0, kMaxJudgeText));
  return writer.Take();
}

std::optional<JudgeRequest> ReadRequest(int fd) {
  JudgeRequest request;
  uint8_t kind = 0;
  if (!ReadExactly(fd, &kind, 1)) return std::nullopt;
  // Checked before the cast, by range: a kind added outside these two ends is refused until the
  // bounds are changed.
  if (kind < static_cast<uint8_t>(JudgeRequest::Kind::kDecryptedResult) ||
      kind > static_cast<uint8_t>(JudgeRequest::Kind::kReplacement)) {
    return std::nullopt;
  }
  request.kind = static_cast<JudgeRequest::Kind>(kind);
  uint64_t size = 0;
  uint64_t replaced_size = 0;
  if (!ReadBounded(fd, request.name, kMaxJudgeText) ||
      !ReadBounded(fd, request.fallback_name, kMaxJudgeText) || !ReadU64(fd, size) ||
      !ReadBounded(fd, request.sample, kPlausibilitySampleBytes) ||
      !ReadBounded(fd, request.replaced, kPlausibilitySampleBytes) || !ReadU64(fd, replaced_size)) {
    return std::nullopt;
  }
  // A size is a file's: never negative, and never less than the sample taken of it.
  const auto sensible = [](uint64_t file, size_t sample) {
    // A negative size shows up here as a huge number: -1 was sent as 2^64 - 1, which is over
    // INT64_MAX. A file of 100 bytes with a sample of 200 is refused as well.
    return file <= static_cast<uint64_t>(INT64_MAX) && file >= sample;
  };
  if (!sensible(size, request.sample.size()) || !sensible(replaced_size, request.replaced.size())) {
    return std::nullopt;
  }
  request.file_size = static_cast<int64_t>(size);
  request.replaced_size = static_cast<int64_t>(replaced_size);
  return request;
}

// Parses from the start at each call, so the caller can append what it received and try again.
// With neither flag set, more bytes are needed: a text of 5 bytes is complete at 1 + 1 + 8 + 5 =
// 15 bytes, and 14 are still partial. Bytes after the verdict are ignored.
PartialVerdict DecodeVerdict(const std::vector<uint8_t>& bytes) {
  PartialVerdict partial;
  Reader reader(bytes);
  uint8_t kind = 0;
  uint8_t ground = 0;
  // Each byte is refused as soon as it is there: a side that lies sends no more.
  if (!reader.U8(kind)) return partial;
  if (kind > static_cast<uint8_t>(Verdict::Kind::kNotJudged)) {
    partial.malformed = true;
    return partial;
  }
  if (!reader.U8(ground)) return partial;
  if (ground > static_cast<uint8_t>(Verdict::Ground::kReplacement)) {
    partial.malformed = true;
    return partial;
  }
  bool bounded = true;
  if (!reader.Text(partial.verdict.text, kMaxJudgeText, bounded)) {
    // Text fails both for missing bytes and for an excessive length; only the latter is final.
    partial.malformed = !bounded;
    return partial;
  }
  partial.verdict.kind = static_cast<Verdict::Kind>(kind);
  partial.verdict.ground = static_cast<Verdict::Ground>(ground);
  partial.complete = true;
  return partial;
}

// Uses the same length prefix as the messages above, which is what ReadBytes expects.
void AppendBytes(std::vector<uint8_t>& message, const std::string& bytes) {
  Writer writer;
  writer.Text(bytes);
  const std::vector<uint8_t> encoded = writer.Take();
  message.insert(message.end(), encoded.begin(), encoded.end());
}

bool ReadBytes(int fd, std::string& bytes, size_t limit) { return ReadBounded(fd, bytes, limit); }

std::string HowProcessEnded(int wait_status) {
  // The wording continues a sentence that starts with the program's name, as in
  // JudgeProcess::Fail.
  if (WIFSIGNALED(wait_status)) {
    return Format("was ended by signal %d (%s)", WTERMSIG(wait_status),
                  strsignal(WTERMSIG(wait_status)));
  }
  if (WIFEXITED(wait_status)) return Format("ended with status %d", WEXITSTATUS(wait_status));
  return "ended";
}

}  // namespace torvek
