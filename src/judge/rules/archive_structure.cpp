// SPDX-License-Identifier: GPL-3.0-or-later
// Archives: ZIP's local headers and their data, ar's member headers, tar's header checksums and
// 7-Zip's start header; cpio by libarchive's reader.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "judge/rules/archive_data.h"
#include "judge/rules/compressed_data.h"
#include "judge/rules/structure_checks.h"

namespace torvek {

namespace {

constexpr size_t kTarBlock = 512;
constexpr size_t kTarChecksum = 148;
constexpr size_t kTarChecksumWidth = 8;
constexpr size_t kTarMagic = 257;

uint32_t Crc32(structure::Bytes bytes) {
  return static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

// A numeric field of tar: octal digits, leading blanks allowed, ended by a blank or NUL; or a
// number in base 256 behind a set top bit (GNU, for sizes of 8 GiB and more).
std::optional<uint64_t> TarNumber(structure::Bytes field) {
  if (!field.empty() && (field[0] & 0x80) != 0) {
    uint64_t value = field[0] & 0x7f;
    for (size_t k = 1; k < field.size(); ++k) value = value << 8 | field[k];
    return value;
  }
  size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  uint64_t value = 0;
  bool digits = false;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at) {
    value = value * 8 + (field[at] - '0');
    digits = true;
  }
  for (; at < field.size(); ++at) {
    if (field[at] != ' ' && field[at] != '\0') return std::nullopt;
  }
  if (!digits) return std::nullopt;
  return value;
}

}  // namespace

bool IsTarHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kTarBlock) return false;
  const std::optional<uint64_t> stored = TarNumber(bytes.subspan(kTarChecksum, kTarChecksumWidth));
  if (!stored) return false;
  // The sum of the header's bytes with the checksum field taken as blanks; old tars summed them
  // as signed chars.
  uint64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t k = 0; k < kTarBlock; ++k) {
    const bool field = k >= kTarChecksum && k < kTarChecksum + kTarChecksumWidth;
    const uint8_t byte = field ? ' ' : bytes[k];
    unsigned_sum += byte;
    signed_sum += static_cast<int8_t>(byte);
  }
  return *stored == unsigned_sum || static_cast<int64_t>(*stored) == signed_sum;
}

namespace structure {

// ZIP: local file headers, each followed by its entry's data, then the central directory.
bool BeginsZip(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, "PK\x03\x04") || view.Is(0, "PK\x05\x06");
}

namespace {

// The compression methods that APPNOTE names; any other is no ZIP's.
bool KnownZipMethod(uint32_t method) {
  static constexpr std::array<uint32_t, 23> kMethods = {
      0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 14, 16, 18, 19, 20, 93, 94, 95, 96, 97, 98, 99};
  return std::find(kMethods.begin(), kMethods.end(), method) != kMethods.end();
}

// What may follow an entry's data: the next local header, a data descriptor, the central
// directory or its end (plain or Zip64), or the archive's extra data record.
bool ZipRecordAt(const View& view, size_t at) {
  for (const std::string_view next : {"PK\x03\x04", "PK\x01\x02", "PK\x05\x06", "PK\x06\x06",
                                      "PK\x06\x07", "PK\x07\x08", "PK\x06\x08"}) {
    if (view.Is(at, next)) return true;
  }
  return false;
}

}  // namespace

StructureFinding CheckZip(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  const auto size = static_cast<uint64_t>(file_size);
  if (view.Is(0, "PK\x05\x06")) {
    // An empty archive is its end record alone, with its comment.
    if (!view.Has(0, 22)) return Unknown();
    return 22 + view.Le16(20) == size ? Intact() : Broken(20);
  }
  uint64_t at = 0;
  while (view.Has(at, 30) && view.Is(at, "PK\x03\x04")) {
    const uint32_t flags = view.Le16(at + 6);
    const uint32_t method = view.Le16(at + 8);
    const uint32_t crc = view.Le32(at + 14);
    const uint64_t packed = view.Le32(at + 18);
    const uint32_t name_length = view.Le16(at + 26);
    const uint64_t data = at + 30 + name_length + view.Le16(at + 28);
    if (!KnownZipMethod(method)) return Broken(at + 8);
    if (name_length == 0 || data > size) return Broken(at + 26);
    const Bytes name = view.From(at + 30, name_length);
    if (std::find(name.begin(), name.end(), 0) != name.end()) return Broken(at + 30);
    const bool encrypted = (flags & 1) != 0;
    const bool sized = (flags & 8) == 0 && packed != 0xffffffff;
    if (method == 8 && !encrypted) {
      const DecodedPrefix inflated =
          DecodePrefix(Compression::kDeflate, view.From(data, sized ? packed : UINT64_MAX));
      // An entry whose every byte is here must end in them.
      const bool whole = sized && view.Has(data, packed);
      if (inflated.broken || (whole && !inflated.complete)) return Broken(data + inflated.consumed);
    }
    // Without its size in the header (a data descriptor follows the data), or beyond the bytes,
    // the next entry cannot be found.
    if (!sized) return Intact();
    const uint64_t next = data + packed;
    if (next > size) return Broken(at + 18);
    if (method == 0 && !encrypted && view.Has(data, packed) &&
        Crc32(view.From(data, packed)) != crc) {
      return Broken(data);
    }
    if (view.Has(next, 4) && !ZipRecordAt(view, next)) return Broken(next);
    at = next;
  }
  return Intact();
}

// ar: "!<arch>\n", then members, each behind a header of 60 bytes of text.
bool BeginsAr(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, "!<arch>\n") || view.Is(0, "!<thin>\n");
}

namespace {

// A field of a member's header: where it starts in the header, its width, and its digits' base.
struct ArHeaderField {
  uint64_t offset;
  size_t width;
  char highest_digit;
};
// Modification time, owner, group, mode (octal) and size.
constexpr ArHeaderField kArNumbers[] = {
    {16, 12, '9'}, {28, 6, '9'}, {34, 6, '9'}, {40, 8, '7'}, {48, 10, '9'}};

// A field of decimal (or octal) digits padded with blanks; GNU leaves some all blank.
bool ArField(const View& view, uint64_t header, const ArHeaderField& field) {
  bool blanks = false;
  for (size_t k = 0; k < field.width; ++k) {
    const uint8_t c = view.U8(header + field.offset + k);
    if (c == ' ') {
      blanks = true;
    } else if (c < '0' || c > field.highest_digit || blanks) {
      return false;
    }
  }
  return true;
}

}  // namespace

StructureFinding CheckAr(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  // A thin archive's members name files elsewhere: its headers carry no data to step over.
  if (view.Is(0, "!<thin>\n")) return Unknown();
  uint64_t at = 8;
  while (view.Has(at, 60)) {
    const bool numbers = std::all_of(std::begin(kArNumbers), std::end(kArNumbers),
                                     [&](const ArHeaderField& f) { return ArField(view, at, f); });
    if (!view.Is(at + 58, "`\n") || !numbers || view.U8(at + 48) == ' ') {
      return Broken(at);
    }
    uint64_t member = 0;
    for (size_t k = 48; k < 58 && view.U8(at + k) != ' '; ++k)
      member = member * 10 + (view.U8(at + k) - '0');
    // The last member's padding byte may be missing; a member past the end is broken at its size.
    const uint64_t next = at + 60 + member + (member & 1);
    if (next > static_cast<uint64_t>(file_size) + 1) return Broken(at + 48);
    at = next;
  }
  return Intact();
}

// tar: POSIX headers carry "ustar" at 257 and a checksum; archives end in blocks of zeros.
bool BeginsTar(Bytes bytes) { return View(bytes).Is(kTarMagic, "ustar"); }

StructureFinding CheckTar(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  uint64_t at = 0;
  while (view.Has(at, kTarBlock)) {
    const Bytes header = view.From(at, kTarBlock);
    if (std::all_of(header.begin(), header.end(), [](uint8_t b) { return b == 0; })) {
      return Intact();
    }
    if (!IsTarHeader(header)) return Broken(at);
    const std::optional<uint64_t> member = TarNumber(header.subspan(124, 12));
    // A member that runs past the end of the file is broken at its size.
    const auto size = static_cast<uint64_t>(file_size);
    if (!member || *member > size) return Broken(at + 124);
    const uint64_t next = at + kTarBlock + (*member + kTarBlock - 1) / kTarBlock * kTarBlock;
    if (next > size) return Broken(at + 124);
    at = next;
  }
  return Intact();
}

// 7-Zip: a start header whose last 20 bytes carry their own checksum.
bool Begins7z(Bytes bytes) { return View(bytes).Is(0, "7z\xbc\xaf\x27\x1c"); }

StructureFinding Check7z(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 32)) return Unknown();
  if (Crc32(view.From(12, 20)) != view.Le32(8)) return Broken(8);
  const uint64_t next_offset = view.Le64(12);
  const uint64_t next_size = view.Le64(20);
  const auto size = static_cast<uint64_t>(file_size);
  if (next_offset > size || next_size > size - std::min(size, 32 + next_offset)) {
    return Broken(12);
  }
  return Intact();
}

// cpio in its forms: the portable ASCII ones ("070707", "070701", "070702") and the old binary
// one in either byte order.
bool BeginsCpio(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, "070707") || view.Is(0, "070701") || view.Is(0, "070702") ||
         view.Is(0, "\xc7\x71") || view.Is(0, "\x71\xc7");
}

// The bytes begin with the format's signature: a header that no reader takes is broken too.
StructureFinding CheckByLibarchive(Bytes bytes, int64_t file_size) {
  switch (ReadArchivePrefix(bytes, file_size)) {
    case ArchiveRead::kReadable:
      return Intact();
    case ArchiveRead::kBroken:
    case ArchiveRead::kNotTaken:
      return Broken(0);
    case ArchiveRead::kCutShort:
      break;
  }
  return Unknown();
}

}  // namespace structure
}  // namespace torvek
