// SPDX-License-Identifier: GPL-3.0-or-later
// The structure checks of common formats: every sample file holds up, and the same file with all
// but its first bytes replaced by random ones (what a decryption leaves when only its first
// tables were right) is broken.
#include "judge/rules/format_structure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "judge/protocol/judge_protocol.h"
#include "judge/rules/compressed_data.h"
#include "judge/rules/content_type.h"

namespace torvek {
namespace {

std::vector<uint8_t> ReadSample(const std::string& file) {
  const std::filesystem::path path = std::filesystem::path(TORVEK_JUDGE_SAMPLES) / file;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> FirstBytes(const std::vector<uint8_t>& bytes) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(
                                             std::min(bytes.size(), kPlausibilitySampleBytes))};
}

// The first `kept` bytes of the sample, then random bytes to the sample's length.
std::vector<uint8_t> Garbled(std::vector<uint8_t> sample, size_t kept, uint32_t seed) {
  std::mt19937 random(seed);
  for (size_t k = kept; k < sample.size(); ++k) sample[k] = static_cast<uint8_t>(random());
  return sample;
}

struct Case {
  const char* file;
  const char* type;          // the MIME type its name promises; none for a format known by content
  const char* format;        // the format that type has
  std::vector<size_t> kept;  // first bytes left right in the garbled copies
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"notes.txt.gz", "application/gzip", "gzip", {2, 3, 10}},
      {"notes.tar.gz", "application/x-compressed-tar", "gzip", {2, 10}},
      {"notes.txt.bz2", "application/x-bzip", "bzip2", {3, 4, 10}},
      {"notes.txt.xz", "application/x-xz", "xz", {6, 12}},
      {"notes.txt.zst", "application/zstd", "Zstandard", {4}},
      {"archive.zip", "application/zip", "ZIP", {4, 30, 40}},
      {"letter.odt", "application/vnd.oasis.opendocument.text", "ZIP", {4, 30, 60}},
      {"library.a", "application/x-archive", "ar", {8, 20}},
      {"notes.tar", "application/x-tar", "tar", {262, 300}},
      {"picture.png", "image/png", "PNG", {8, 16, 33}},
      // Behind its headers (the scan begins at 623), data that libjpeg decodes.
      {"photo.jpg", "image/jpeg", "JPEG", {2, 3, 6, 640, 900}},
      {"picture.gif", "image/gif", "GIF", {4, 6, 13}},
      {"picture.bmp", "image/bmp", "BMP", {2, 10, 16}},
      {"picture.ico", "image/vnd.microsoft.icon", "ICO", {4, 6}},
      // The first directory lies at the end of this file: only its offset can be told wrong.
      {"picture.tiff", "image/tiff", "TIFF", {4}},
      {"tiny.o", "application/x-object", "ELF", {4, 7, 20}},
      {"messages.mo", "application/x-gettext-translation", "gettext", {4, 8}},
      {"report.pdf", "application/pdf", "PDF", {5, 9}},
      {"words.sqlite3", "application/vnd.sqlite3", "SQLite", {16}},
      {"tone.wav", "audio/x-wav", "RIFF", {4, 12}},
      {"document.doc", "application/msword", "OLE", {8, 28, 40}},
      {"notes.cpio", "application/x-cpio", "cpio", {6, 20}},
      {"zone", nullptr, "time zone data", {4, 5, 20}},
      {"tiny.bc", nullptr, "LLVM bitcode", {4, 8}},
  };
  return cases;
}

TEST(FileFormats, SamplesHoldUpAndGarbageBehindTheirBeginningIsBroken) {
  for (const Case& c : Cases()) {
    const FileFormat* format = c.type != nullptr ? FormatOf(c.type) : FindFileFormat(c.format);
    ASSERT_NE(format, nullptr) << c.file;
    EXPECT_EQ(format->name, c.format) << c.file;
    const std::vector<uint8_t> file = ReadSample(c.file);
    const std::vector<uint8_t> sample = FirstBytes(file);
    const auto size = static_cast<int64_t>(file.size());
    ASSERT_TRUE(format->begins(sample)) << c.file;
    EXPECT_EQ(format->check(sample, size).structure, Structure::kIntact) << c.file;
    for (const size_t kept : c.kept) {
      for (uint32_t seed = 1; seed <= 8; ++seed) {
        const std::vector<uint8_t> garbled = Garbled(sample, kept, seed);
        if (!format->begins(garbled)) continue;  // the signature itself was cut
        const StructureFinding finding = format->check(garbled, size);
        EXPECT_EQ(finding.structure, Structure::kBroken)
            << c.file << " with its first " << kept << " bytes kept, seed " << seed;
        // Where it breaks lies within what was shown, as the warning tells it.
        EXPECT_LE(finding.at, garbled.size()) << c.file << " with its first " << kept;
      }
    }
  }
}

// A sample cut short anywhere is never called broken: a file shorter than the sample, or a
// structure that the sample ends in the middle of.
TEST(FileFormats, ASampleCutShortIsNeverBroken) {
  for (const Case& c : Cases()) {
    const FileFormat* format = c.type != nullptr ? FormatOf(c.type) : FindFileFormat(c.format);
    ASSERT_NE(format, nullptr) << c.file;
    const std::vector<uint8_t> file = ReadSample(c.file);
    const std::vector<uint8_t> sample = FirstBytes(file);
    for (size_t length = 0; length <= sample.size(); length += 37) {
      const std::span<const uint8_t> cut(sample.data(), length);
      if (!format->begins(cut)) continue;
      EXPECT_NE(format->check(cut, static_cast<int64_t>(file.size())).structure, Structure::kBroken)
          << c.file << " cut to " << length << " bytes";
    }
  }
}

TEST(FileFormats, EveryFormatHasItsTypesAndChecks) {
  for (const FileFormat& format : FileFormats()) {
    EXPECT_FALSE(format.name.empty());
    EXPECT_TRUE(format.article == "a" || format.article == "an") << format.name;
    // A format that no name promises is known by its content alone, so its signature decides.
    EXPECT_TRUE(!format.types.empty() || format.always_signed) << format.name;
    EXPECT_NE(format.begins, nullptr) << format.name;
    EXPECT_NE(format.check, nullptr) << format.name;
  }
}

TEST(CompressedData, GarbageIsBrokenAndATruncatedStreamIsNot) {
  struct Stream {
    const char* file;
    Compression compression;
  };
  for (const Stream& c :
       {Stream{"notes.txt.gz", Compression::kGzip}, Stream{"notes.txt.bz2", Compression::kBzip2},
        Stream{"notes.txt.xz", Compression::kXz}, Stream{"notes.txt.zst", Compression::kZstd}}) {
    const std::vector<uint8_t> stream = ReadSample(c.file);
    const std::vector<uint8_t> notes = ReadSample("notes.txt");
    const DecodedPrefix whole = DecodePrefix(c.compression, stream, 64);
    EXPECT_FALSE(whole.broken) << c.file;
    EXPECT_EQ(whole.output, std::vector<uint8_t>(notes.begin(), notes.begin() + 64)) << c.file;
    EXPECT_FALSE(DecodePrefix(c.compression, std::span(stream).first(stream.size() / 2)).broken)
        << c.file;
    EXPECT_TRUE(DecodePrefix(c.compression, Garbled(stream, 0, 7)).broken) << c.file;
  }
}

// Frames that no zstd compressor writes, though their headers parse: a window over 2^31 bytes, a
// content larger than the file could hold. A window that only a long-distance compressor asks for
// is no mistake.
TEST(FileFormats, ZstdFramesThatNoCompressorWrites) {
  const FileFormat* zstd = FormatOf("application/zstd");
  ASSERT_NE(zstd, nullptr);
  const std::vector<uint8_t> file = ReadSample("notes.txt.zst");
  const auto size = static_cast<int64_t>(file.size());
  EXPECT_EQ(zstd->check(file, size).structure, Structure::kIntact);
  struct ZstdCase {
    const char* what;
    std::vector<uint8_t> header;  // in place of the sample's descriptor and window, its checksum
                                  // flag kept
    Structure structure;
  };
  const ZstdCase cases[] = {
      {"a window of 2^41 bytes", {0x04, 0xf8}, Structure::kBroken},
      {"a window of 2^30 bytes", {0x04, 0xa0}, Structure::kUnknown},
      {"the reserved bit set", {0x0c, 0x50}, Structure::kBroken},
      {"4 GiB of content in a file of a few hundred bytes",
       {0xa4, 0xff, 0xff, 0xff, 0xff},
       Structure::kBroken},
  };
  ASSERT_EQ(file[4], 0x04) << "a descriptor and a window, then the first block";
  for (const ZstdCase& c : cases) {
    std::vector<uint8_t> frame(file.begin(), file.begin() + 4);
    frame.insert(frame.end(), c.header.begin(), c.header.end());
    frame.insert(frame.end(), file.begin() + 6, file.end());
    const Structure found = zstd->check(frame, size).structure;
    EXPECT_TRUE(found == c.structure ||
                (c.structure == Structure::kUnknown && found != Structure::kBroken))
        << c.what;
  }
}

}  // namespace
}  // namespace torvek
