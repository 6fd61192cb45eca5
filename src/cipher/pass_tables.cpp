// SPDX-License-Identifier: GPL-3.0-or-later
// Deriving a key's tables for one direction.
#include "cipher/pass_tables.h"

#include <string.h>

#include <bit>
#include <climits>
#include <cstring>
#include <vector>

#include "base/exception.h"
#include "cipher/chain.h"

namespace torvek {
namespace {

StepKind KindFor(CipherDirection direction, uint32_t count) {
  if (count == 1) return StepKind::kSubstitution;
  if (count <= kMaxNearTables) return StepKind::kNear;
  if (direction == CipherDirection::kDecrypt) return StepKind::kDirectDecrypt;
  if (count <= kMaxNarrowTables) return StepKind::kNarrow;
  if (count <= kMaxNextTableTables) return StepKind::kWide;
  return StepKind::kDirectEncrypt;
}

}  // namespace

uint32_t CountTables(const ByteBuffer& key) {
  const int64_t count = key.Size() / 256;
  if (count == 0) {
    throw Exception(
        Format("The key stream holds %lld bytes, fewer than one 256-byte substitution table.",
               static_cast<long long>(key.Size())));
  }
  if (count > INT32_MAX) throw EOutOfMemory();
  return static_cast<uint32_t>(count);
}

uint32_t RepeatPeriod(const uint8_t* key, uint32_t count) {
  // The shortest period of the sequence of the tables' hashes (the prefix function of
  // Knuth-Morris-Pratt), checked byte for byte. Tables that repeat with a period dividing count
  // repeat with the shortest period of the sequence too (Fine and Wilf), so no other is tried.
  std::vector<uint64_t> hashes(count);
  for (uint32_t t = 0; t < count; ++t) {
    uint64_t hash = 0;
    for (int i = 0; i < 256; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, key + (size_t{t} << 8) + i, 8);
      hash = (std::rotl(hash, 23) ^ word) * 0x9E3779B97F4A7C15ULL;
    }
    hashes[t] = hash;
  }
  std::vector<uint32_t> border(count, 0);
  for (uint32_t i = 1; i < count; ++i) {
    uint32_t k = border[i - 1];
    while (k > 0 && hashes[i] != hashes[k]) k = border[k - 1];
    border[i] = hashes[i] == hashes[k] ? k + 1 : 0;
  }
  const uint32_t period = count - border[count - 1];
  if (period == count || count % period != 0) return count;
  const size_t rest = size_t{count - period} << 8;
  return std::memcmp(key, key + (size_t{period} << 8), rest) == 0 ? period : count;
}

PassTables::PassTables(const ByteBuffer& key, CipherDirection direction, KeyLife key_life)
    : direction_(direction),
      table_count_(RepeatPeriod(key.Data(), CountTables(key))),
      kind_(KindFor(direction, table_count_)) {
  DeriveOutput(key.Data(), key_life);
  switch (kind_) {
    case StepKind::kNear:
      next16_ = std::make_unique_for_overwrite<uint16_t[]>(size_t{table_count_} << 8);
      DeriveNext(next16_.get(), 8, false);
      break;
    case StepKind::kNarrow:
      packed_ = std::make_unique_for_overwrite<uint16_t[]>(size_t{table_count_} << 8);
      DeriveNext(packed_.get(), 8, true);
      break;
    case StepKind::kWide:
      next16_ = std::make_unique_for_overwrite<uint16_t[]>(size_t{table_count_} << 8);
      DeriveNext(next16_.get(), 0, false);
      break;
    case StepKind::kDirectDecrypt:
      moves_ = std::make_unique<uint32_t[]>(256);
      for (uint32_t c = 0; c < 256; ++c) moves_[c] = NextTable(0, c, table_count_) << 8;
      break;
    case StepKind::kSubstitution:
    case StepKind::kDirectEncrypt:
      break;
  }
}

void PassTables::DeriveOutput(const uint8_t* key, KeyLife key_life) {
  const size_t entries = size_t{table_count_} << 8;
  const bool encrypt = direction_ == CipherDirection::kEncrypt;
  if (encrypt && key_life == KeyLife::kOutlivesTables && entries >= kBorrowKeyFrom) {
    output_ = key;
    return;
  }
  // Large tables come in huge pages where the system gives them: a walk with 66,000 tables reads
  // one entry of a 16 MiB table a byte, and with 4 KiB pages nearly every read also missed the
  // translation cache.
  owned_ = MemoryBlock(entries, entries >= kHugePagesFrom ? MemoryBlock::Source::kPages
                                                          : MemoryBlock::Source::kHeap);
  output_ = owned_.Data();
  if (encrypt) {
    std::memcpy(owned_.Data(), key, entries);
    return;
  }
  std::memset(owned_.Data(), 0, entries);
  // Decrypting looks a byte up backwards: the smallest matching entry, 0 where none matches.
  // Filled downwards, so that the smallest matching entry is the one that stays.
  for (size_t t = 0; t < table_count_; ++t) {
    const uint8_t* table = key + (t << 8);
    uint8_t* inverse = owned_.Data() + (t << 8);
    for (int i = 255; i >= 0; --i) inverse[table[i]] = static_cast<uint8_t>(i);
  }
}

void PassTables::DeriveNext(uint16_t* next, int shift, bool packed) {
  const bool encrypt = direction_ == CipherDirection::kEncrypt;
  for (uint32_t t = 0; t < table_count_; ++t) {
    for (uint32_t in = 0; in < 256; ++in) {
      const uint32_t at = (t << 8) | in;
      const uint32_t ciphertext = encrypt ? output_[at] : in;
      const uint32_t entry = NextTable(t, ciphertext, table_count_) << shift;
      next[at] = static_cast<uint16_t>(packed ? entry | output_[at] : entry);
    }
  }
}

PassTables::~PassTables() {
  const size_t entries = size_t{table_count_} << 8;
  if (owned_.Data() != nullptr) explicit_bzero(owned_.Data(), entries);
  if (packed_) explicit_bzero(packed_.get(), entries * sizeof(uint16_t));
  if (next16_) explicit_bzero(next16_.get(), entries * sizeof(uint16_t));
  if (moves_) explicit_bzero(moves_.get(), 256 * sizeof(uint32_t));
}

}  // namespace torvek
