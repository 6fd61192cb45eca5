// SPDX-License-Identifier: GPL-3.0-or-later
// Compressed streams: what the format's library decodes of them, zstd's frame header, and the tar
// header that a compressed tar shows once decoded.
#include <cstdint>
#include <optional>

#include "judge/rules/compressed_data.h"
#include "judge/rules/structure_checks.h"

namespace torvek::structure {

namespace {

constexpr size_t kTarBlock = 512;

// `tar`: the stream holds a tar, whose first header must then decode (a mistake can leave a
// stream decodable: zstd and bzip2 store incompressible data as it is, checked by nothing before
// the end of a block).
// `file_size`: a sample that holds the whole file holds the whole stream, which must end in it.
StructureFinding CheckStream(Compression compression, Bytes bytes, int64_t file_size,
                             bool tar = false) {
  const DecodedPrefix prefix = DecodePrefix(compression, bytes, kTarBlock);
  if (prefix.undecided) return Unknown();
  const bool whole = static_cast<uint64_t>(file_size) <= bytes.size();
  // The library stops a few bits after the first byte it could not use.
  if (prefix.broken || (whole && !prefix.complete)) {
    return Broken(prefix.consumed > 0 ? prefix.consumed - 1 : 0);
  }
  const bool header = prefix.output.size() >= kTarBlock;
  if ((tar || BeginsTar(prefix.output)) && header && !IsTarHeader(prefix.output)) {
    return Broken(prefix.consumed);
  }
  return Intact();
}

}  // namespace

bool BeginsGzip(Bytes bytes) { return View(bytes).Is(0, "\x1f\x8b"); }
StructureFinding CheckGzip(Bytes bytes, int64_t file_size) {
  return CheckStream(Compression::kGzip, bytes, file_size);
}

// libmagic names bzip2 by "BZh": the block size that follows is the check's.
bool BeginsBzip2(Bytes bytes) { return View(bytes).Is(0, "BZh"); }
StructureFinding CheckBzip2(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (view.Has(3, 1) && (view.U8(3) < '1' || view.U8(3) > '9')) return Broken(3);
  return CheckStream(Compression::kBzip2, bytes, file_size);
}

bool BeginsXz(Bytes bytes) {
  return View(bytes).Is(0, std::string_view("\xfd"
                                            "7zXZ\0",
                                            6));
}
StructureFinding CheckXz(Bytes bytes, int64_t file_size) {
  return CheckStream(Compression::kXz, bytes, file_size);
}

namespace {

// A zstd frame's header: its reserved bit clear, and a content size that the file could hold. A
// block holds at most 128 KiB of content and takes at least 4 bytes (3 of header and one that it
// repeats), so no file holds more than 32768 times its size.
std::optional<StructureFinding> ZstdHeaderBroken(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  constexpr size_t kDescriptor = 4;
  if (!view.Has(kDescriptor, 1)) return std::nullopt;
  const uint8_t descriptor = view.U8(kDescriptor);
  if ((descriptor & 0x08) != 0) return Broken(kDescriptor);
  const bool single_segment = (descriptor & 0x20) != 0;
  const uint32_t size_flag = descriptor >> 6;
  constexpr size_t kDictionaryBytes[] = {0, 1, 2, 4};
  const size_t at = kDescriptor + 1 + (single_segment ? 0 : 1) + kDictionaryBytes[descriptor & 3];
  const size_t size_bytes = size_flag == 0 ? (single_segment ? 1 : 0) : size_t{1} << size_flag;
  if (size_bytes == 0 || !view.Has(at, size_bytes)) return std::nullopt;
  uint64_t content = 0;
  for (size_t k = 0; k < size_bytes; ++k) content |= uint64_t{view.U8(at + k)} << (8 * k);
  if (size_flag == 1) content += 256;
  constexpr uint64_t kMostPerByte = 32768;
  const auto size = static_cast<uint64_t>(file_size);
  if (size < UINT64_MAX / kMostPerByte && content > size * kMostPerByte) return Broken(at);
  return std::nullopt;
}

}  // namespace

bool BeginsZstd(Bytes bytes) { return View(bytes).Is(0, "\x28\xb5\x2f\xfd"); }
StructureFinding CheckZstd(Bytes bytes, int64_t file_size) {
  if (const std::optional<StructureFinding> broken = ZstdHeaderBroken(bytes, file_size)) {
    return *broken;
  }
  return CheckStream(Compression::kZstd, bytes, file_size);
}

}  // namespace torvek::structure

namespace torvek::structure {

StructureFinding CheckGzipTar(Bytes bytes, int64_t file_size) {
  return CheckStream(Compression::kGzip, bytes, file_size, true);
}
StructureFinding CheckBzip2Tar(Bytes bytes, int64_t file_size) {
  const StructureFinding finding = CheckBzip2(bytes, file_size);
  if (finding.structure == Structure::kBroken) return finding;
  return CheckStream(Compression::kBzip2, bytes, file_size, true);
}
StructureFinding CheckXzTar(Bytes bytes, int64_t file_size) {
  return CheckStream(Compression::kXz, bytes, file_size, true);
}
StructureFinding CheckZstdTar(Bytes bytes, int64_t file_size) {
  if (const std::optional<StructureFinding> broken = ZstdHeaderBroken(bytes, file_size)) {
    return *broken;
  }
  return CheckStream(Compression::kZstd, bytes, file_size, true);
}

}  // namespace torvek::structure
