// SPDX-License-Identifier: GPL-3.0-or-later
// Programs, catalogues, documents, databases, fonts and media containers: ELF's header, a gettext
// catalogue's tables, a PDF's first object, SQLite's header, a font's table directory, Ogg's page
// checksums and RIFF's chunks.
#include <array>
#include <string_view>

#include "judge/rules/structure_checks.h"

namespace torvek::structure {

namespace {

bool Printable(uint8_t c) { return c >= 0x20 && c <= 0x7e; }

bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }

bool Blank(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

}  // namespace

// ELF: the identification bytes, then a header whose sizes are fixed by the class and whose
// tables lie inside the file.
bool BeginsElf(Bytes bytes) {
  return View(bytes).Is(0,
                        "\x7f"
                        "ELF");
}

StructureFinding CheckElf(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 7)) return Unknown();
  const uint8_t word = view.U8(4);
  const uint8_t order = view.U8(5);
  if (word < 1 || word > 2 || order < 1 || order > 2 || view.U8(6) != 1) return Broken(4);
  const bool wide = word == 2;
  if (!view.Has(0, wide ? 64 : 52)) return Unknown();
  const bool little = order == 1;
  const auto u16 = [&](size_t at) -> uint64_t { return little ? view.Le16(at) : view.Be16(at); };
  const auto u32 = [&](size_t at) -> uint64_t { return little ? view.Le32(at) : view.Be32(at); };
  const auto address = [&](size_t at) -> uint64_t {
    return wide ? (little ? view.Le64(at) : view.Be64(at)) : u32(at);
  };
  if (u32(20) != 1) return Broken(20);
  const size_t fields = wide ? 52 : 40;  // e_ehsize, then the tables' entry sizes and counts
  if (u16(fields) != (wide ? 64u : 52u)) return Broken(fields);
  const uint64_t size = static_cast<uint64_t>(file_size);
  const uint64_t program_headers = u16(fields + 4);
  const uint64_t sections = u16(fields + 8);
  // A count of 0xffff (program headers) or 0 with an offset (sections) is continued elsewhere.
  if (program_headers > 0 && program_headers != 0xffff) {
    const uint64_t offset = address(wide ? 32 : 28);
    if (u16(fields + 2) != (wide ? 56u : 32u) || offset > size ||
        program_headers * u16(fields + 2) > size - offset) {
      return Broken(wide ? 32 : 28);
    }
  }
  if (sections > 0) {
    const uint64_t offset = address(wide ? 40 : 32);
    if (u16(fields + 6) != (wide ? 64u : 40u) || offset > size ||
        sections * u16(fields + 6) > size - offset) {
      return Broken(wide ? 40 : 32);
    }
  }
  return Intact();
}

// gettext catalogues (.mo): a magic number in either byte order, then the offsets of two tables
// of (length, offset) pairs for the original and the translated strings.
bool BeginsGettext(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, "\xde\x12\x04\x95") || view.Is(0, "\x95\x04\x12\xde");
}

StructureFinding CheckGettext(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 28)) return Unknown();
  const bool little = view.U8(0) == 0xde;
  const auto u32 = [&](uint64_t at) -> uint64_t { return little ? view.Le32(at) : view.Be32(at); };
  const uint64_t size = static_cast<uint64_t>(file_size);
  if ((u32(4) >> 16) > 1) return Broken(4);
  const uint64_t strings = u32(8);
  for (const size_t table_field : {12, 16}) {
    const uint64_t table = u32(table_field);
    if (table < 28 || table > size || strings * 8 > size - table) return Broken(table_field);
    for (uint64_t k = 0; k < strings && view.Has(table + 8 * k, 8); ++k) {
      const uint64_t length = u32(table + 8 * k);
      const uint64_t offset = u32(table + 8 * k + 4);
      // Every string is stored with its terminating NUL.
      if (offset > size || length >= size - offset) return Broken(table + 8 * k);
    }
  }
  const uint64_t hash_size = u32(20);
  if (hash_size > 0 && (u32(24) > size || hash_size * 4 > size - u32(24))) return Broken(20);
  return Intact();
}

// PDF: "%PDF-" within the first kilobyte (readers allow a few bytes before it), the header line,
// comments, and then the first object ("1 0 obj") or, in rare files, the cross-reference table.
bool BeginsPdf(Bytes bytes) {
  const View view(bytes);
  for (size_t at = 0; at < 1024 && view.Has(at, 5); ++at) {
    if (view.Is(at, "%PDF-")) return true;
  }
  return false;
}

StructureFinding CheckPdf(Bytes bytes, int64_t /*file_size*/) {
  const View view(bytes);
  size_t at = 0;
  while (at < view.Size() && !view.Is(at, "%PDF-")) ++at;
  // Over the header and the comment lines that follow it (the second holds binary bytes).
  for (;;) {
    while (view.Has(at, 1) && Blank(view.U8(at))) ++at;
    if (!view.Has(at, 1)) return Unknown();
    if (view.U8(at) != '%') break;
    while (view.Has(at, 1) && view.U8(at) != '\r' && view.U8(at) != '\n') ++at;
  }
  if (view.Is(at, "xref")) return Intact();
  const size_t object = at;
  for (int number = 0; number < 2; ++number) {
    if (!view.Has(at, 1)) return Unknown();
    if (!Digit(view.U8(at))) return Broken(object);
    while (view.Has(at, 1) && Digit(view.U8(at))) ++at;
    if (!view.Has(at, 1)) return Unknown();
    if (!Blank(view.U8(at))) return Broken(object);
    while (view.Has(at, 1) && Blank(view.U8(at))) ++at;
  }
  if (!view.Has(at, 3)) return Unknown();
  return view.Is(at, "obj") ? Intact() : Broken(object);
}

// SQLite: "SQLite format 3", a page size that is a power of two, and payload fractions that are
// fixed by the format.
bool BeginsSqlite(Bytes bytes) {
  return View(bytes).Is(0, std::string_view("SQLite format 3\0", 16));
}

StructureFinding CheckSqlite(Bytes bytes, int64_t /*file_size*/) {
  const View view(bytes);
  if (!view.Has(0, 24)) return Unknown();
  const uint32_t page = view.Be16(16);
  const bool power = page == 1 || (page >= 512 && (page & (page - 1)) == 0);
  if (!power) return Broken(16);
  if (view.U8(18) < 1 || view.U8(18) > 2 || view.U8(19) < 1 || view.U8(19) > 2) return Broken(18);
  if (view.U8(21) != 64 || view.U8(22) != 32 || view.U8(23) != 32) return Broken(21);
  return Intact();
}

// Fonts: an sfnt table directory (TrueType, OpenType), or a WOFF header that gives the file's
// length. Collections are not checked.
bool BeginsFont(Bytes bytes) {
  const View view(bytes);
  for (const std::string_view signature :
       {std::string_view("\0\1\0\0", 4), std::string_view("OTTO"), std::string_view("true"),
        std::string_view("typ1"), std::string_view("ttcf"), std::string_view("wOFF"),
        std::string_view("wOF2")}) {
    if (view.Is(0, signature)) return true;
  }
  return false;
}

StructureFinding CheckFont(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  const uint64_t size = static_cast<uint64_t>(file_size);
  if (view.Is(0, "ttcf")) return Unknown();
  if (view.Is(0, "wOFF") || view.Is(0, "wOF2")) {
    if (!view.Has(0, 16)) return Unknown();
    if (view.Be32(8) != size) return Broken(8);
    return view.Be16(12) == 0 || view.Be16(14) != 0 ? Broken(12) : Intact();
  }
  if (!view.Has(0, 12)) return Unknown();
  const uint64_t tables = view.Be16(4);
  if (tables == 0 || 12 + 16 * tables > size) return Broken(4);
  for (uint64_t k = 0; k < tables && view.Has(12 + 16 * k, 16); ++k) {
    const uint64_t record = 12 + 16 * k;
    for (size_t c = 0; c < 4; ++c) {
      if (!Printable(view.U8(record + c))) return Broken(record);
    }
    const uint64_t offset = view.Be32(record + 8);
    if (offset > size || view.Be32(record + 12) > size - offset) return Broken(record + 8);
  }
  return Intact();
}

// Ogg: pages, each with a header, a table of segment lengths and a checksum over the page.
bool BeginsOgg(Bytes bytes) { return View(bytes).Is(0, "OggS"); }

namespace {

// Ogg's CRC: polynomial 0x04c11db7, most significant bit first, no inversion.
uint32_t OggCrc(Bytes page) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> entries{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit)
        r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
      entries[i] = r;
    }
    return entries;
  }();
  uint32_t crc = 0;
  for (size_t k = 0; k < page.size(); ++k) {
    // The checksum field itself counts as zeros.
    const uint8_t byte = k >= 22 && k < 26 ? 0 : page[k];
    crc = (crc << 8) ^ table[((crc >> 24) ^ byte) & 0xff];
  }
  return crc;
}

}  // namespace

StructureFinding CheckOgg(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  uint64_t at = 0;
  while (view.Has(at, 27)) {
    if (!view.Is(at, "OggS")) return Broken(at);
    if (view.U8(at + 4) != 0 || view.U8(at + 5) > 7) return Broken(at + 4);
    const uint64_t segments = view.U8(at + 26);
    if (!view.Has(at + 27, segments)) break;
    uint64_t body = 0;
    for (uint64_t k = 0; k < segments; ++k) body += view.U8(at + 27 + k);
    const uint64_t page = 27 + segments + body;
    if (at + page > static_cast<uint64_t>(file_size)) return Broken(at + 26);
    if (!view.Has(at, page)) break;
    if (OggCrc(view.From(at, page)) != view.Le32(at + 22)) return Broken(at + 22);
    at += page;
  }
  return Intact();
}

// RIFF (WAV, WebP, AVI): "RIFF", the length of what follows, the form, then chunks of a
// four-letter name and a length.
bool BeginsRiff(Bytes bytes) { return View(bytes).Is(0, "RIFF"); }

StructureFinding CheckRiff(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 12)) return Unknown();
  const uint64_t size = static_cast<uint64_t>(file_size);
  const uint64_t declared = view.Le32(4);
  // Writers that stream leave 0 or all ones; data appended after the RIFF (a tag) is allowed.
  if (declared != 0 && declared != 0xffffffff && declared + 8 > size + 1) return Broken(4);
  for (size_t c = 8; c < 12; ++c) {
    if (!Printable(view.U8(c))) return Broken(8);
  }
  uint64_t at = 12;
  while (view.Has(at, 8)) {
    for (size_t c = 0; c < 4; ++c) {
      if (!Printable(view.U8(at + c))) return Broken(at);
    }
    const uint64_t length = view.Le32(at + 4);
    if (length == 0xffffffff) return Intact();
    // A chunk that runs past the end of the file is broken at its length.
    const uint64_t next = at + 8 + length + (length & 1);
    if (next > size + 1) return Broken(at + 4);
    at = next;
  }
  return Intact();
}

// Time zone data (TZif): a version, the header's six counts size the data block that follows, and
// the header's fifteen reserved bytes are zero. A file of version 2 or later repeats the data in
// wider fields after the first block; the first block alone must fit the file.
bool BeginsTzif(Bytes bytes) { return View(bytes).Is(0, "TZif"); }

StructureFinding CheckTzif(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  if (!view.Has(0, 44)) return Unknown();
  if (view.U8(4) != 0 && (view.U8(4) < '2' || view.U8(4) > '4')) return Broken(4);
  for (size_t at = 5; at < 20; ++at) {
    if (view.U8(at) != 0) return Broken(at);
  }
  const uint64_t utc = view.Be32(20);
  const uint64_t standard = view.Be32(24);
  const uint64_t leaps = view.Be32(28);
  const uint64_t transitions = view.Be32(32);
  const uint64_t types = view.Be32(36);
  const uint64_t characters = view.Be32(40);
  if (types == 0 || (utc != 0 && utc != types) || (standard != 0 && standard != types)) {
    return Broken(20);
  }
  // Each count is at most the file's size, so no sum below overflows.
  const uint64_t size = static_cast<uint64_t>(file_size);
  for (const uint64_t count : {utc, standard, leaps, transitions, types, characters}) {
    if (count > size) return Broken(20);
  }
  const uint64_t block = transitions * 5 + types * 6 + characters + leaps * 8 + standard + utc;
  if (44 + block > size) return Broken(20);
  return Intact();
}

// LLVM bitcode: the magic "BC" 0xC0DE, bare or in the wrapper whose header gives the bitcode's
// offset and size within the file. A bare stream then opens its first block, the identification
// or the module block, with a width for its abbreviations and its length in 32-bit words, which
// must fit the file. The stream's bits are read from the least significant up.
bool BeginsBitcode(Bytes bytes) {
  const View view(bytes);
  return view.Is(0, "BC\xc0\xde") || view.Is(0, "\xde\xc0\x17\x0b");
}

StructureFinding CheckBitcode(Bytes bytes, int64_t file_size) {
  const View view(bytes);
  const uint64_t size = static_cast<uint64_t>(file_size);
  if (view.Is(0, "\xde\xc0\x17\x0b")) {
    if (!view.Has(0, 20)) return Unknown();
    const uint64_t offset = view.Le32(8);
    const uint64_t length = view.Le32(12);
    if (offset < 20 || offset > size || length > size - offset) return Broken(8);
    if (!view.Has(offset, 4)) return Intact();
    return view.Is(offset, "BC\xc0\xde") ? Intact() : Broken(offset);
  }
  if (!view.Has(0, 12)) return Unknown();
  // Bits 32 to 45: the abbreviation that enters a block (1, in 2 bits), the block's number (8 bits,
  // one chunk of a variable-width number) and the new abbreviation width (4 bits, one chunk).
  const uint32_t bits = view.Le16(4);
  constexpr uint32_t kIdentificationBlock = 13;
  constexpr uint32_t kModuleBlock = 8;
  const uint32_t block = (bits >> 2) & 0xff;
  const uint32_t width = (bits >> 10) & 0xf;
  if ((bits & 0x3) != 1 || (block != kIdentificationBlock && block != kModuleBlock) || width < 2 ||
      width > 7) {
    return Broken(4);
  }
  // Aligned to 32 bits, the block's length in words.
  if (uint64_t{view.Le32(8)} * 4 > size - 12) return Broken(8);
  return Intact();
}

// OLE storage (compound files: old Office documents, PageMaker, MSI): a header whose fields are
// fixed by the format's two versions.
bool BeginsOle(Bytes bytes) { return View(bytes).Is(0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"); }

StructureFinding CheckOle(Bytes bytes, int64_t /*file_size*/) {
  const View view(bytes);
  if (!view.Has(0, 64)) return Unknown();
  const uint32_t major = view.Le16(26);
  if (major != 3 && major != 4) return Broken(26);
  if (view.Le16(28) != 0xfffe) return Broken(28);
  if (view.Le16(30) != (major == 3 ? 9u : 12u) || view.Le16(32) != 6) return Broken(30);
  for (size_t at = 34; at < 40; ++at) {
    if (view.U8(at) != 0) return Broken(at);
  }
  if (view.Le32(56) != 4096) return Broken(56);
  return Intact();
}

}  // namespace torvek::structure
