// SPDX-License-Identifier: GPL-3.0-or-later
// The formats whose structure is checked, and the types that promise them.
#include "judge/rules/format_structure.h"

#include "judge/rules/structure_checks.h"

namespace torvek {

namespace structure {

Bytes View::From(size_t at, uint64_t count) const {
  if (at >= bytes_.size()) return {};
  return bytes_.subspan(at, static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - at)));
}

}  // namespace structure

const std::vector<FileFormat>& FileFormats() {
  using namespace structure;
  // The types are the shared MIME database's; a type that is a kind of one listed (a .tar.gz is a
  // kind of gzip, an OpenDocument text a kind of ZIP) promises the format as well.
  // A compressed tar is a kind of its compressor's format: it comes first, so that its own check
  // is the one found.
  static const std::vector<FileFormat> formats = {
      {"gzip", "a", {"application/x-compressed-tar"}, true, BeginsGzip, CheckGzipTar},
      {"bzip2", "a", {"application/x-bzip-compressed-tar"}, true, BeginsBzip2, CheckBzip2Tar},
      {"xz", "an", {"application/x-xz-compressed-tar"}, true, BeginsXz, CheckXzTar},
      {"Zstandard", "a", {"application/x-zstd-compressed-tar"}, true, BeginsZstd, CheckZstdTar},
      {"gzip", "a", {"application/gzip"}, true, BeginsGzip, CheckGzip},
      {"bzip2", "a", {"application/x-bzip", "application/x-bzip2"}, true, BeginsBzip2, CheckBzip2},
      {"xz", "an", {"application/x-xz"}, true, BeginsXz, CheckXz},
      {"Zstandard", "a", {"application/zstd"}, true, BeginsZstd, CheckZstd},
      {"ZIP", "a", {"application/zip"}, true, BeginsZip, CheckZip},
      {"ar",
       "an",
       {"application/x-archive", "application/vnd.debian.binary-package"},
       true,
       BeginsAr,
       CheckAr},
      // Tar archives written before POSIX carry no signature.
      {"tar", "a", {"application/x-tar"}, false, BeginsTar, CheckTar},
      {"7-Zip", "a", {"application/x-7z-compressed"}, true, Begins7z, Check7z},
      {"PNG", "a", {"image/png"}, true, BeginsPng, CheckPng},
      {"JPEG", "a", {"image/jpeg"}, true, BeginsJpeg, CheckJpeg},
      {"GIF", "a", {"image/gif"}, true, BeginsGif, CheckGif},
      {"BMP", "a", {"image/bmp"}, true, BeginsBmp, CheckBmp},
      {"ICO", "an", {"image/vnd.microsoft.icon", "image/x-win-bitmap"}, true, BeginsIco, CheckIco},
      {"TIFF", "a", {"image/tiff"}, true, BeginsTiff, CheckTiff},
      {"ELF",
       "an",
       {"application/x-executable", "application/x-sharedlib", "application/x-object",
        "application/x-core", "application/x-pie-executable"},
       true,
       BeginsElf,
       CheckElf},
      {"gettext", "a", {"application/x-gettext-translation"}, true, BeginsGettext, CheckGettext},
      {"PDF", "a", {"application/pdf"}, true, BeginsPdf, CheckPdf},
      {"SQLite",
       "an",
       {"application/vnd.sqlite3", "application/x-sqlite3"},
       true,
       BeginsSqlite,
       CheckSqlite},
      {"font",
       "a",
       {"font/ttf", "font/otf", "font/woff", "font/woff2"},
       true,
       BeginsFont,
       CheckFont},
      {"Ogg", "an", {"application/ogg"}, true, BeginsOgg, CheckOgg},
      {"RIFF",
       "a",
       {"audio/x-wav", "audio/vnd.wave", "image/webp", "video/x-msvideo"},
       true,
       BeginsRiff,
       CheckRiff},
      {"OLE", "an", {"application/x-ole-storage"}, true, BeginsOle, CheckOle},
      // An archive that libarchive reads and we have no reader for.
      {"cpio",
       "a",
       {"application/x-cpio", "application/x-bcpio", "application/x-sv4cpio",
        "application/x-sv4crc"},
       true,
       BeginsCpio,
       CheckByLibarchive},
      // Formats that no name promises here but that content may be: a file of one without an
      // extension (time zone data) is judged by its structure.
      {"time zone data", "a", {}, true, BeginsTzif, CheckTzif},
      {"LLVM bitcode", "an", {}, true, BeginsBitcode, CheckBitcode},
  };
  return formats;
}

const FileFormat* FindFileFormat(const std::string& name) {
  for (const FileFormat& format : FileFormats()) {
    if (format.name == name) return &format;
  }
  return nullptr;
}

}  // namespace torvek
