// SPDX-License-Identifier: GPL-3.0-or-later
// The sample is made at build time by `torvek-cli lexicon create --seed`, so its tables can be
// made again from the seed and compared.
#include "lexicon/sample_lexicon.h"

#include <sys/stat.h>

#include <cstring>
#include <span>

#include "base/byte_buffer.h"
#include "lexicon/key_assembly.h"
#include "lexicon/permutation_source.h"

namespace torvek {
namespace {

// Given by the build, from the command that makes the sample and its word list.
constexpr uint64_t kSampleSeed = TORVEK_SAMPLE_SEED;
constexpr const char* kSampleFirstWord = TORVEK_SAMPLE_FIRST_WORD;
// More than any chunk of the sample: a larger one is not compared, nor drawn.
constexpr int64_t kLargestComparedChunk = int64_t{16} * 256;

}  // namespace

bool IsPublicSampleLexicon(const std::string& lexicon_path) {
  struct stat info {};
  if (::stat(lexicon_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  try {
    // The phrase of one word takes that word's chunk 1: the first tables the seed gave.
    const ByteBuffer chunk = AssembleKey(kSampleFirstWord, lexicon_path);
    const int64_t size = chunk.Size();
    if (size == 0 || size % 256 != 0 || size > kLargestComparedChunk) return false;
    ByteBuffer expected(/*wipe_on_free=*/true);
    expected.SetSize(size);
    PermutationSource(kSampleSeed)
        .Fill(std::span<uint8_t>(expected.Data(), static_cast<size_t>(size)));
    return std::memcmp(chunk.Data(), expected.Data(), static_cast<size_t>(size)) == 0;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace torvek
