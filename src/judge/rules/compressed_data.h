// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the first bytes of a compressed stream decode: the libraries of the formats find in a few
// hundred bytes what a mistaken decryption breaks behind a header that happened to come out right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torvek {

enum class Compression {
  kGzip,     // RFC 1952, as gzip writes it
  kZlib,     // RFC 1950, as PNG's image data holds it
  kDeflate,  // RFC 1951 without a wrapper, as ZIP's entries hold it
  kBzip2,
  kXz,
  kZstd,
};

struct DecodedPrefix {
  // The data is not of the format: the library found an error before the bytes ran out. A stream
  // that the bytes end in the middle of is not broken.
  bool broken = false;
  // Where the library stopped reading, when broken: the bytes before are good as far as it can
  // tell.
  size_t consumed = 0;
  // The stream (its first member or frame, where it has several) ended within the bytes: a
  // caller that gave a whole file or entry knows it truncated or garbled when this is false.
  bool complete = false;
  // The first bytes decoded, at most the `keep` asked for (a tar header inside a .tar.gz).
  std::vector<uint8_t> output;
  // The library would not decode the stream for the memory it asks for (a window larger than a
  // judgement may take): nothing is known of it.
  bool undecided = false;
};

// Decodes `bytes`, the beginning of a stream, as far as they go. Decoding stops without a verdict
// of broken after kMaxDecodedBytes of output (a few kilobytes of zeros decompress to megabytes),
// and a stream that asks for more memory than a sample could justify (a zstd window over 32 MiB)
// counts as not broken: only what the library calls corrupt is.
DecodedPrefix DecodePrefix(Compression compression, std::span<const uint8_t> bytes,
                           size_t keep = 0);

inline constexpr size_t kMaxDecodedBytes = size_t{4} << 20;

}  // namespace torvek
