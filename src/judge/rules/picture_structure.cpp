// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures: PNG's chunks and their checksums, JPEG's markers and data (decoded by libjpeg-turbo),
// GIF's blocks, and the headers of BMP, ICO and TIFF.
#include <zlib.h>

#include <optional>
#include <string_view>
#include <vector>

#include "judge/rules/compressed_data.h"
#include "judge/rules/jpeg_data.h"
#include "judge/rules/structure_checks.h"

namespace torvek::structure {

namespace {

bool Letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool OneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
  for (const uint32_t a : allowed) {
    if (value == a) return true;
  }
  return false;
}

}  // namespace

// PNG: the signature, then chunks of length, name, data and CRC; IHDR first, the image data in
// IDAT chunks as one zlib stream.
bool BeginsPng(Bytes bytes) { return View(bytes).Is(0, "\x89PNG\r\n\x1a\n"); }

StructureFinding CheckPng(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  const auto size = static_cast<uint64_t>(file_size);
  std::vector<uint8_t> image_data;
  uint64_t at = 8;
  bool first = true;
  bool ended = false;
  while (view.Has(at, 8)) {
    const uint64_t length = view.Be32(at);
    if (length > 0x7fffffff || at + 12 + length > size) return Broken(at);
    for (size_t k = 4; k < 8; ++k) {
      if (!Letter(view.U8(at + k))) return Broken(at + 4);
    }
    // Apple's altered PNGs put their own chunk first and store raw deflate data.
    if (first && view.Is(at + 4, "CgBI")) return Unknown();
    if (first && (!view.Is(at + 4, "IHDR") || length != 13)) return Broken(at);
    first = false;
    const bool whole = view.Has(at + 4, length + 8);
    if (whole) {
      const Bytes named = view.From(at + 4, length + 4);
      const auto crc = static_cast<uint32_t>(
          crc32(crc32(0, nullptr, 0), named.data(), static_cast<uInt>(named.size())));
      if (crc != view.Be32(at + 8 + length)) return Broken(at + 8 + length);
    }
    if (view.Is(at + 4, "IDAT")) {
      const Bytes data = view.From(at + 8, length);
      image_data.insert(image_data.end(), data.begin(), data.end());
    }
    ended = view.Is(at + 4, "IEND");
    if (ended || !whole) break;
    at += 12 + length;
  }
  if (!image_data.empty()) {
    // With the image's end in the sample, its data is whole and must end too.
    const DecodedPrefix decoded = DecodePrefix(Compression::kZlib, image_data);
    if (decoded.broken || (ended && !decoded.complete)) return Broken(at);
  }
  return Intact();
}

// JPEG: markers with their segments up to the start of a scan, then entropy-coded data in which
// 0xFF only stands before a zero, a restart marker or the next marker.
// libmagic names JPEG by its first two bytes, so the check begins after them.
bool BeginsJpeg(Bytes bytes) { return View(bytes).Is(0, "\xff\xd8"); }

namespace {

// A start of frame: its length follows from its count of components.
bool StartOfFrame(uint8_t marker) {
  return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Steps over entropy-coded data from `at`; returns where the next marker stands, or the end.
uint64_t SkipScan(const View& view, uint64_t at) {
  while (view.Has(at, 2)) {
    if (view.U8(at) != 0xff) {
      ++at;
      continue;
    }
    const uint8_t next = view.U8(at + 1);
    if (next == 0x00 || (next >= 0xd0 && next <= 0xd7)) {
      at += 2;
    } else if (next == 0xff) {
      ++at;  // fill
    } else {
      return at;
    }
  }
  return view.Size();
}

}  // namespace

StructureFinding CheckJpeg(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  const auto size = static_cast<uint64_t>(file_size);
  uint64_t at = 2;
  std::optional<uint64_t> scan;  // where the first scan's data begins
  while (view.Has(at, 2)) {
    if (view.U8(at) != 0xff) return Broken(at);
    const uint8_t marker = view.U8(at + 1);
    if (marker == 0xff) {
      ++at;
      continue;
    }
    if (marker == 0xd9) break;
    // No marker below 0xC0 exists but TEM and the restart markers, and SOI stands only first.
    if (marker < 0xc0 && marker != 0x01) return Broken(at + 1);
    if (marker == 0xd8) return Broken(at + 1);
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (!view.Has(at + 2, 2)) break;
    const uint64_t length = view.Be16(at + 2);
    if (length < 2 || at + 2 + length > size) return Broken(at + 2);
    // JFIF's segment comes first and names itself; so does Exif's.
    if (at == 2 && marker == 0xe0 && view.Has(at + 4, 5) &&
        !view.Is(at + 4, std::string_view("JFIF\0", 5)) &&
        !view.Is(at + 4, std::string_view("JFXX\0", 5))) {
      return Broken(at + 4);
    }
    // A frame's and a scan's lengths follow from their counts of components.
    if (StartOfFrame(marker) && view.Has(at + 9, 1)) {
      const uint32_t components = view.U8(at + 9);
      if (components == 0 || length != 8 + 3 * components) return Broken(at + 2);
    }
    if (marker == 0xda && view.Has(at + 4, 1)) {
      const uint32_t components = view.U8(at + 4);
      if (components == 0 || components > 4 || length != 6 + 2 * components) {
        return Broken(at + 2);
      }
    }
    at += 2 + length;
    if (marker == 0xda) {
      if (!scan) scan = at;
      at = SkipScan(view, at);
    }
  }
  // Behind right markers, the data itself: libjpeg decodes it as far as the bytes go.
  if (scan && view.Has(*scan, 1) && DecodeJpegPrefix(bytes) == JpegData::kCorrupt) {
    return Broken(*scan);
  }
  return Intact();
}

// GIF: a screen descriptor and its colour table, then extensions and images, each followed by
// data sub-blocks, and the trailer.
// libmagic names GIF by "GIF8": the version that follows is the check's.
bool BeginsGif(Bytes bytes) { return View(bytes).Is(0, "GIF8"); }

namespace {

// Steps over data sub-blocks (a length byte, that many bytes, ..., a zero); returns the offset
// after the zero, or beyond the bytes when they end first.
uint64_t SkipSubBlocks(const View& view, uint64_t at) {
  while (view.Has(at, 1)) {
    const uint8_t length = view.U8(at);
    at += 1 + length;
    if (length == 0) return at;
  }
  return UINT64_MAX;
}

uint64_t ColourTable(uint8_t packed) { return (packed & 0x80) != 0 ? 3u << ((packed & 7) + 1) : 0; }

}  // namespace

StructureFinding CheckGif(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (view.Has(4, 2) && !view.Is(4, "7a") && !view.Is(4, "9a")) return Broken(4);
  if (!view.Has(0, 13)) return Unknown();
  uint64_t at = 13 + ColourTable(view.U8(10));
  while (view.Has(at, 1)) {
    if (at >= static_cast<uint64_t>(file_size)) return Broken(at);
    const uint8_t block = view.U8(at);
    if (block == 0x3b) return Intact();
    if (block == 0x21) {
      at = SkipSubBlocks(view, at + 2);
    } else if (block == 0x2c) {
      if (!view.Has(at, 10)) break;
      at += 10 + ColourTable(view.U8(at + 9));
      if (!view.Has(at, 1)) break;
      // The LZW code size: at most 12-bit codes, so at most 11 before the first increase.
      const uint8_t code_size = view.U8(at);
      if (code_size < 1 || code_size > 11) return Broken(at);
      at = SkipSubBlocks(view, at + 1);
    } else {
      return Broken(at);
    }
  }
  return Intact();
}

// BMP: "BM", the file header and a DIB header of one of the known sizes; OS/2 arrays and icons
// begin with other letters and are not checked.
bool BeginsBmp(Bytes bytes) {
  const View view(bytes);
  for (const std::string_view signature : {"BM", "BA", "CI", "CP", "IC", "PT"}) {
    if (view.Is(0, signature)) return true;
  }
  return false;
}

StructureFinding CheckBmp(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Is(0, "BM")) return Unknown();
  if (!view.Has(0, 30)) return Unknown();
  const uint32_t header = view.Le32(14);
  if (!OneOf(header, {12, 16, 40, 52, 56, 64, 108, 124})) return Broken(14);
  const uint64_t pixels = view.Le32(10);
  if (pixels < 14 + header || pixels > static_cast<uint64_t>(file_size)) return Broken(10);
  const size_t planes = header == 12 ? 22 : 26;
  if (view.Le16(planes) != 1) return Broken(planes);
  if (!OneOf(view.Le16(planes + 2), {0, 1, 2, 4, 8, 16, 24, 32, 64})) return Broken(planes + 2);
  if (header >= 40 && view.Has(30, 4) && !OneOf(view.Le32(30), {0, 1, 2, 3, 4, 5, 6, 11, 12, 13})) {
    return Broken(30);
  }
  return Intact();
}

// ICO and CUR: a directory of images, each with its size and offset in the file, the first
// holding a PNG or a bitmap's header.
bool BeginsIco(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, std::string_view("\0\0\1\0", 4)) || view.Is(0, std::string_view("\0\0\2\0", 4));
}

StructureFinding CheckIco(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 6)) return Unknown();
  const auto size = static_cast<uint64_t>(file_size);
  const uint64_t count = view.Le16(4);
  const uint64_t directory = 6 + 16 * count;
  if (count == 0 || directory > size) return Broken(4);
  // A sample that ends before the first entry tells nothing more.
  if (!view.Has(6, 16)) return Unknown();
  const bool icon = view.U8(2) == 1;
  for (uint64_t k = 0; k < count && view.Has(6 + 16 * k, 16); ++k) {
    const uint64_t entry = 6 + 16 * k;
    if (icon &&
        (view.Le16(entry + 4) > 1 || !OneOf(view.Le16(entry + 6), {0, 1, 2, 4, 8, 16, 24, 32}))) {
      return Broken(entry + 4);
    }
    const uint64_t length = view.Le32(entry + 8);
    const uint64_t offset = view.Le32(entry + 12);
    if (length == 0 || offset < directory || offset > size || length > size - offset) {
      return Broken(entry + 8);
    }
  }
  const uint64_t first = view.Le32(18);
  if (view.Has(first, 8) && !BeginsPng(view.From(first)) && view.Le32(first) != 40) {
    return Broken(first);
  }
  return Intact();
}

// TIFF: a byte order, 42, and the offset of the first directory, whose entries have known types.
bool BeginsTiff(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, std::string_view("II*\0", 4)) || view.Is(0, std::string_view("MM\0*", 4)) ||
         view.Is(0, std::string_view("II+\0", 4)) || view.Is(0, std::string_view("MM\0+", 4));
}

StructureFinding CheckTiff(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 8) || view.U8(2) == '+' || view.U8(3) == '+') return Unknown();  // BigTIFF
  const bool little = view.U8(0) == 'I';
  const auto u16 = [&](uint64_t at) { return little ? view.Le16(at) : view.Be16(at); };
  const auto u32 = [&](uint64_t at) { return little ? view.Le32(at) : view.Be32(at); };
  const auto size = static_cast<uint64_t>(file_size);
  const uint64_t directory = u32(4);
  if (directory < 8 || directory >= size) return Broken(4);
  if (!view.Has(directory, 2)) return Intact();
  const uint64_t entries = u16(directory);
  if (entries == 0 || directory + 2 + 12 * entries > size) return Broken(directory);
  for (uint64_t k = 0; k < entries && view.Has(directory + 2 + 12 * k, 12); ++k) {
    const uint32_t type = u16(directory + 2 + 12 * k + 2);
    if (type == 0 || type > 13) return Broken(directory + 2 + 12 * k + 2);
  }
  return Intact();
}

}  // namespace torvek::structure
