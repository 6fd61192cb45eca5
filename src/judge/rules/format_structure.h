// SPDX-License-Identifier: GPL-3.0-or-later
// The structure of common formats, as far as a file's first bytes show it. A mistaken decryption
// often leaves a few first bytes right (the tables they needed were right), so the signature that
// libraries name a format by survives, while what follows is garbage: lengths that overrun the
// file, checksums that fail, compressed data that does not decode, markers where none may stand.
// Every check here accepts what any valid file holds and refuses only what none can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace torvek {

enum class Structure {
  kIntact,   // as far as the bytes go, a file of the format
  kBroken,   // begins as the format, then holds what no such file can
  kUnknown,  // too few bytes, or a variant that is not checked
};

struct StructureFinding {
  Structure structure = Structure::kUnknown;
  size_t at = 0;  // kBroken: the offset where the structure breaks, as near as can be told
};

struct FileFormat {
  std::string name;     // as a sentence names it: "gzip", "PNG", "ZIP"
  std::string article;  // the one that goes with the name: "a", or "an" (an xz file)
  // MIME types whose files are of this format, kinds of them included (a .docx is a ZIP).
  std::vector<std::string> types;
  // Whether every file of the types begins with the format's signature, so that a file without
  // it is no such file. False where old variants carry none (tar before POSIX).
  bool always_signed = true;
  // Whether the bytes begin with the format's signature.
  bool (*begins)(std::span<const uint8_t> bytes) = nullptr;
  // The structure of the first bytes of a file of `file_size` bytes that begins with the
  // signature.
  StructureFinding (*check)(std::span<const uint8_t> bytes, int64_t file_size) = nullptr;
};

// The formats whose structure is checked.
const std::vector<FileFormat>& FileFormats();

// The first format of FileFormats() with the name, or nullptr.
const FileFormat* FindFileFormat(const std::string& name);

// Whether the bytes hold a POSIX tar header whose checksum is right; false for other bytes.
// Exposed for the archives that compress a tar.
bool IsTarHeader(std::span<const uint8_t> bytes);

}  // namespace torvek
