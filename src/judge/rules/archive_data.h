// SPDX-License-Identifier: GPL-3.0-or-later
// What libarchive reads of an archive's first bytes: the archive formats that it knows, each
// entry's header as the format's own reader checks it.
#pragma once

#include <cstdint>
#include <span>

namespace torvek {

enum class ArchiveRead {
  kReadable,  // libarchive knows the format and reads the first entry's header
  kBroken,    // it knows the format and finds the header wrong before the bytes run out
  kNotTaken,  // no reader of libarchive's takes the bytes for its format
  kCutShort,  // the bytes end before the first header does
};

// Reads the first entry's header of the archive whose first bytes (of a file of `file_size`
// bytes) are `bytes`, from memory, with every format reader that libarchive has and no filter
// (compressed archives are the compressors' to check). No entry's contents are read.
ArchiveRead ReadArchivePrefix(std::span<const uint8_t> bytes, int64_t file_size);

}  // namespace torvek
