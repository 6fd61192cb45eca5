// SPDX-License-Identifier: GPL-3.0-or-later
// The prefix of a compressed stream, decoded by the format's own library.
#include "judge/rules/compressed_data.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <optional>

namespace torvek {

namespace {

// Output is decoded into one reused buffer; only the first `keep` bytes are kept.
constexpr size_t kOutputBuffer = size_t{64} << 10;
// The most memory a stream of ours may ask for: gzip's and bzip2's needs are fixed and small, xz
// at its highest preset (-9) needs 65 MiB, zstd's window is 8 MiB at level 19 and up to 512 MiB
// with --long=29. A window is reserved, not touched beyond what is decoded (a few MiB at most),
// so even the largest costs the judge address space only, which its limit of 1 GiB allows.
constexpr uint64_t kXzMemoryLimit = uint64_t{80} << 20;
constexpr int kZstdWindowLogMax = 29;
// No zstd compressor writes a window over 2^31 bytes (its own limit on 64-bit systems), though the
// format could say more: a frame that does was written by none.
constexpr int kZstdWindowLogWritten = 31;

// The window's logarithm that a zstd frame's header asks for, when the header says one (a frame of
// a single segment says its content's size instead).
std::optional<int> ZstdWindowLog(std::span<const uint8_t> frame) {
  constexpr size_t kDescriptor = 4;  // after the magic number
  constexpr uint8_t kSingleSegment = 0x20;
  if (frame.size() <= kDescriptor + 1 || (frame[kDescriptor] & kSingleSegment) != 0) {
    return std::nullopt;
  }
  return 10 + (frame[kDescriptor + 1] >> 3);
}

// Collects what the decoder writes, up to `keep` bytes, and counts it all.
class OutputSink {
 public:
  explicit OutputSink(DecodedPrefix& prefix, size_t keep) : prefix_(prefix), keep_(keep) {}
  uint8_t* Buffer() { return buffer_.data(); }
  size_t Capacity() const { return buffer_.size(); }
  // Takes the first `produced` bytes of the buffer; false once enough was decoded.
  bool Take(size_t produced) {
    const size_t wanted = std::min(produced, keep_ - std::min(keep_, prefix_.output.size()));
    prefix_.output.insert(prefix_.output.end(), buffer_.begin(),
                          buffer_.begin() + static_cast<std::ptrdiff_t>(wanted));
    total_ += produced;
    return total_ < kMaxDecodedBytes;
  }

 private:
  DecodedPrefix& prefix_;
  size_t keep_;
  size_t total_ = 0;
  std::array<uint8_t, kOutputBuffer> buffer_{};
};

DecodedPrefix Inflate(Compression compression, std::span<const uint8_t> bytes, size_t keep) {
  DecodedPrefix prefix;
  z_stream stream{};
  const int window_bits = compression == Compression::kGzip   ? 16 + MAX_WBITS
                          : compression == Compression::kZlib ? MAX_WBITS
                                                              : -MAX_WBITS;
  if (inflateInit2(&stream, window_bits) != Z_OK) return prefix;
  OutputSink sink(prefix, keep);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  for (;;) {
    stream.next_out = sink.Buffer();
    stream.avail_out = static_cast<uInt>(sink.Capacity());
    const int result = inflate(&stream, Z_NO_FLUSH);
    const bool more = sink.Take(sink.Capacity() - stream.avail_out);
    // A preset dictionary is never used by the formats we look into (PNG forbids it).
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
      prefix.broken = true;
      break;
    }
    if (result == Z_STREAM_END) prefix.complete = true;
    if (result != Z_OK || !more) break;  // the end, the bytes ran out, or enough seen
  }
  prefix.consumed = bytes.size() - stream.avail_in;
  inflateEnd(&stream);
  return prefix;
}

DecodedPrefix Bunzip(std::span<const uint8_t> bytes, size_t keep) {
  DecodedPrefix prefix;
  bz_stream stream{};
  if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return prefix;
  OutputSink sink(prefix, keep);
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  stream.avail_in = static_cast<unsigned>(bytes.size());
  for (;;) {
    stream.next_out = reinterpret_cast<char*>(sink.Buffer());
    stream.avail_out = static_cast<unsigned>(sink.Capacity());
    const int result = BZ2_bzDecompress(&stream);
    const size_t produced = sink.Capacity() - stream.avail_out;
    const bool more = sink.Take(produced);
    if (result == BZ_DATA_ERROR || result == BZ_DATA_ERROR_MAGIC) {
      prefix.broken = true;
      break;
    }
    if (result == BZ_STREAM_END) prefix.complete = true;
    if (result != BZ_OK || !more || (stream.avail_in == 0 && produced == 0)) break;
  }
  prefix.consumed = bytes.size() - stream.avail_in;
  BZ2_bzDecompressEnd(&stream);
  return prefix;
}

DecodedPrefix Unxz(std::span<const uint8_t> bytes, size_t keep) {
  DecodedPrefix prefix;
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&stream, kXzMemoryLimit, LZMA_CONCATENATED) != LZMA_OK) return prefix;
  OutputSink sink(prefix, keep);
  stream.next_in = bytes.data();
  stream.avail_in = bytes.size();
  for (;;) {
    stream.next_out = sink.Buffer();
    stream.avail_out = sink.Capacity();
    const lzma_ret result = lzma_code(&stream, LZMA_RUN);
    const bool more = sink.Take(sink.Capacity() - stream.avail_out);
    // Headers and blocks carry checksums, so garbage is a data error; options that this library
    // does not know come from a newer xz, not from a mistake.
    if (result == LZMA_DATA_ERROR || result == LZMA_FORMAT_ERROR) {
      prefix.broken = true;
      break;
    }
    // A dictionary larger than a judgement may take tells nothing of the data.
    if (result == LZMA_MEMLIMIT_ERROR || result == LZMA_MEM_ERROR) {
      prefix.undecided = true;
      break;
    }
    if (result == LZMA_STREAM_END) prefix.complete = true;
    if (result != LZMA_OK || !more) break;  // includes LZMA_BUF_ERROR: the bytes ran out
  }
  // Concatenated streams end only when told that the input does.
  if (!prefix.broken && stream.avail_in == 0) {
    stream.next_out = sink.Buffer();
    stream.avail_out = sink.Capacity();
    const lzma_ret end = lzma_code(&stream, LZMA_FINISH);
    prefix.complete = end == LZMA_STREAM_END;
    prefix.broken = end == LZMA_DATA_ERROR || end == LZMA_FORMAT_ERROR;
  }
  prefix.consumed = bytes.size() - stream.avail_in;
  lzma_end(&stream);
  return prefix;
}

DecodedPrefix Unzstd(std::span<const uint8_t> bytes, size_t keep) {
  DecodedPrefix prefix;
  ZSTD_DCtx* context = ZSTD_createDCtx();
  if (context == nullptr) return prefix;
  ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, kZstdWindowLogMax);
  OutputSink sink(prefix, keep);
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  for (;;) {
    ZSTD_outBuffer out{sink.Buffer(), sink.Capacity(), 0};
    const size_t result = ZSTD_decompressStream(context, &out, &in);
    const bool more = sink.Take(out.pos);
    if (ZSTD_isError(result)) {
      const ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
      const std::optional<int> window = ZstdWindowLog(bytes);
      const bool too_large =
          code == ZSTD_error_frameParameter_windowTooLarge || code == ZSTD_error_memory_allocation;
      prefix.broken = too_large ? window && *window > kZstdWindowLogWritten : true;
      prefix.undecided = too_large && !prefix.broken;
      break;
    }
    if (result == 0) prefix.complete = true;
    if (!more || (in.pos == in.size && out.pos < out.size)) break;
  }
  prefix.consumed = in.pos;
  ZSTD_freeDCtx(context);
  return prefix;
}

}  // namespace

DecodedPrefix DecodePrefix(Compression compression, std::span<const uint8_t> bytes, size_t keep) {
  switch (compression) {
    case Compression::kGzip:
    case Compression::kZlib:
    case Compression::kDeflate:
      return Inflate(compression, bytes, keep);
    case Compression::kBzip2:
      return Bunzip(bytes, keep);
    case Compression::kXz:
      return Unxz(bytes, keep);
    case Compression::kZstd:
      break;
  }
  return Unzstd(bytes, keep);
}

}  // namespace torvek
