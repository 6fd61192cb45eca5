// SPDX-License-Identifier: GPL-3.0-or-later
// libmagic, the library behind file(1): what bytes are, by the system's compiled magic database.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct magic_set;

namespace torvek {

// One libmagic handle with the database loaded. A handle keeps state between calls, so it is used
// by one thread at a time; it may be made on one thread and handed to another.
class MagicCookie {
 public:
  // Opens a handle and loads the system's compiled database (about 5 ms, most of it reading the
  // database). Nothing when libmagic or its database cannot be had.
  static std::optional<MagicCookie> Load();

  MagicCookie(MagicCookie&& other) noexcept;
  MagicCookie& operator=(MagicCookie&& other) noexcept;
  MagicCookie(const MagicCookie&) = delete;
  MagicCookie& operator=(const MagicCookie&) = delete;
  ~MagicCookie();

  // The MIME type of the bytes by the whole database, "application/octet-stream" when nothing
  // matches (or libmagic fails). Compressed data is named by its container, never opened. About
  // 10 to 70 microseconds for 4 KiB of a known format, 200 for 4 KiB of random bytes, which
  // every rule of the database is tried on.
  std::string TypeOf(std::span<const uint8_t> bytes);

  // What libmagic says the bytes are, in words ("LLVM IR bitcode"), by the whole database: many
  // formats that it names have no MIME type in it. "data" when nothing matches.
  std::string Describe(std::span<const uint8_t> bytes);

  // Whether libmagic's text tests alone (the encodings it knows: ASCII, UTF-8, UTF-16 with its
  // mark, ISO 8859, ...) find the bytes to be text. About 5 microseconds for 4 KiB.
  bool IsText(std::span<const uint8_t> bytes);

 private:
  explicit MagicCookie(magic_set* cookie) : cookie_(cookie) {}
  std::string Classify(std::span<const uint8_t> bytes, int flags);

  magic_set* cookie_;
};

}  // namespace torvek
