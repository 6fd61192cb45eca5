// SPDX-License-Identifier: GPL-3.0-or-later
// Archives read by libarchive from memory.
#include "judge/rules/archive_data.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string_view>

namespace torvek {

namespace {

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

}  // namespace

ArchiveRead ReadArchivePrefix(std::span<const uint8_t> bytes, int64_t file_size) {
  const std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  if (reader == nullptr || bytes.empty()) return ArchiveRead::kCutShort;
  archive_read_support_format_all(reader.get());
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return ArchiveRead::kNotTaken;
  }
  archive_entry* entry = nullptr;
  const int result = archive_read_next_header(reader.get(), &entry);
  if (result == ARCHIVE_OK || result == ARCHIVE_WARN) return ArchiveRead::kReadable;
  // No format took the bytes: not an archive that libarchive knows, unless they are too few for
  // its readers to tell (they look at the first 512 bytes at most, tar's header).
  constexpr size_t kBidBytes = 512;
  const bool fewer_than_the_file = static_cast<uint64_t>(file_size) > bytes.size();
  if (archive_format(reader.get()) == 0) {
    return fewer_than_the_file && bytes.size() < kBidBytes ? ArchiveRead::kCutShort
                                                           : ArchiveRead::kNotTaken;
  }
  // A sample shorter than the file may end inside the header: libarchive's readers then say that
  // their input was truncated, or say nothing, which is no fault of the archive.
  const char* error = archive_error_string(reader.get());
  const std::string_view why = error != nullptr ? error : "";
  const bool cut_short = why.empty() || why.find("runcat") != std::string_view::npos ||
                         why.find("premature") != std::string_view::npos;
  if (fewer_than_the_file && cut_short) return ArchiveRead::kCutShort;
  return ArchiveRead::kBroken;
}

}  // namespace torvek
