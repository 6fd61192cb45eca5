// SPDX-License-Identifier: GPL-3.0-or-later
// The checks behind FileFormats(), one pair of functions a format: whether the bytes begin with
// its signature, and what their structure shows. Shared by the files that hold them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/check.h"
#include "judge/rules/format_structure.h"

namespace torvek::structure {

using Bytes = std::span<const uint8_t>;

// Reads of fixed-width numbers within a sample of a result, whose bytes come from outside. Each
// check tests Has() before it reads; a read beyond the bytes all the same is a fault of the check,
// which ends the judge's process (its verdict then says so) rather than read what lies beyond.
class View {
 public:
  explicit View(Bytes bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  bool Has(uint64_t at, uint64_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }
  uint8_t U8(size_t at) const { return At(at, 1)[0]; }
  uint32_t Be16(size_t at) const {
    const uint8_t* p = At(at, 2);
    return uint32_t{p[0]} << 8 | p[1];
  }
  uint32_t Le16(size_t at) const {
    const uint8_t* p = At(at, 2);
    return uint32_t{p[1]} << 8 | p[0];
  }
  uint32_t Be32(size_t at) const { return Be16(at) << 16 | Be16(at + 2); }
  uint32_t Le32(size_t at) const { return Le16(at + 2) << 16 | Le16(at); }
  uint64_t Le64(size_t at) const { return uint64_t{Le32(at + 4)} << 32 | Le32(at); }
  uint64_t Be64(size_t at) const { return uint64_t{Be32(at)} << 32 | Be32(at + 4); }
  bool Is(size_t at, std::string_view text) const {
    return Has(at, text.size()) &&
           std::equal(text.begin(), text.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  }
  // The bytes from `at` on, at most `count` of them.
  Bytes From(size_t at, uint64_t count = UINT64_MAX) const;

 private:
  const uint8_t* At(size_t at, size_t count) const {
    TORVEK_CHECK(Has(at, count));
    return bytes_.data() + at;
  }

  Bytes bytes_;
};

inline StructureFinding Intact() { return {Structure::kIntact, 0}; }
inline StructureFinding Unknown() { return {Structure::kUnknown, 0}; }
inline StructureFinding Broken(size_t at) { return {Structure::kBroken, at}; }

// Compressed streams (compressed_structure.cpp): the data decodes, and a tar inside has its
// header's checksum right.
bool BeginsGzip(Bytes bytes);
StructureFinding CheckGzip(Bytes bytes, int64_t file_size);
bool BeginsBzip2(Bytes bytes);
StructureFinding CheckBzip2(Bytes bytes, int64_t file_size);
bool BeginsXz(Bytes bytes);
StructureFinding CheckXz(Bytes bytes, int64_t file_size);
bool BeginsZstd(Bytes bytes);
StructureFinding CheckZstd(Bytes bytes, int64_t file_size);
// The same for a compressed tar, whose decoded beginning must be a tar header.
StructureFinding CheckGzipTar(Bytes bytes, int64_t file_size);
StructureFinding CheckBzip2Tar(Bytes bytes, int64_t file_size);
StructureFinding CheckXzTar(Bytes bytes, int64_t file_size);
StructureFinding CheckZstdTar(Bytes bytes, int64_t file_size);

// Archives (archive_structure.cpp).
bool BeginsZip(Bytes bytes);
StructureFinding CheckZip(Bytes bytes, int64_t file_size);
bool BeginsAr(Bytes bytes);
StructureFinding CheckAr(Bytes bytes, int64_t file_size);
bool BeginsTar(Bytes bytes);
StructureFinding CheckTar(Bytes bytes, int64_t file_size);
bool Begins7z(Bytes bytes);
StructureFinding Check7z(Bytes bytes, int64_t file_size);

// An archive that libarchive reads (archive_structure.cpp): its signature, and the first entry's
// header as libarchive's reader of the format checks it.
bool BeginsCpio(Bytes bytes);
StructureFinding CheckByLibarchive(Bytes bytes, int64_t file_size);

// Pictures (picture_structure.cpp).
bool BeginsPng(Bytes bytes);
StructureFinding CheckPng(Bytes bytes, int64_t file_size);
bool BeginsJpeg(Bytes bytes);
StructureFinding CheckJpeg(Bytes bytes, int64_t file_size);
bool BeginsGif(Bytes bytes);
StructureFinding CheckGif(Bytes bytes, int64_t file_size);
bool BeginsBmp(Bytes bytes);
StructureFinding CheckBmp(Bytes bytes, int64_t file_size);
bool BeginsIco(Bytes bytes);
StructureFinding CheckIco(Bytes bytes, int64_t file_size);
bool BeginsTiff(Bytes bytes);
StructureFinding CheckTiff(Bytes bytes, int64_t file_size);

// Programs, documents, fonts and media containers (document_structure.cpp).
bool BeginsElf(Bytes bytes);
StructureFinding CheckElf(Bytes bytes, int64_t file_size);
bool BeginsGettext(Bytes bytes);
StructureFinding CheckGettext(Bytes bytes, int64_t file_size);
bool BeginsPdf(Bytes bytes);
StructureFinding CheckPdf(Bytes bytes, int64_t file_size);
bool BeginsSqlite(Bytes bytes);
StructureFinding CheckSqlite(Bytes bytes, int64_t file_size);
bool BeginsFont(Bytes bytes);
StructureFinding CheckFont(Bytes bytes, int64_t file_size);
bool BeginsOgg(Bytes bytes);
StructureFinding CheckOgg(Bytes bytes, int64_t file_size);
bool BeginsRiff(Bytes bytes);
StructureFinding CheckRiff(Bytes bytes, int64_t file_size);
bool BeginsTzif(Bytes bytes);
StructureFinding CheckTzif(Bytes bytes, int64_t file_size);
bool BeginsBitcode(Bytes bytes);
StructureFinding CheckBitcode(Bytes bytes, int64_t file_size);
bool BeginsOle(Bytes bytes);
StructureFinding CheckOle(Bytes bytes, int64_t file_size);

}  // namespace torvek::structure
