// SPDX-License-Identifier: GPL-3.0-or-later
// The tables that the engine derives once from a key for one direction, and how a step uses them.
#pragma once

#include <cstdint>
#include <memory>

#include "base/byte_buffer.h"
#include "base/cipher_direction.h"
#include "base/memory_block.h"

namespace torvek {

// How one step of a pass finds a byte's replacement and the next table. Each kind has its tables
// and its number of lanes (see pass_steps.h); which kind a key gets depends on its table count and
// the direction, so that the tables a step reads stay in the nearest cache that holds them.
enum class StepKind {
  kSubstitution,   // one table: the feedback has no effect, every byte is looked up alone
  kNear,           // up to 64 tables: replacement and next table from one entry, the next table
                   // scaled by 256 in 16 bits
  kNarrow,         // encrypting 65 to 256 tables: the next table and the replacement in 16 bits
  kWide,           // encrypting 257 to 1024 tables: the next table in 16 bits
  kDirectEncrypt,  // encrypting more: the key's own tables, and the next table by an addition
  kDirectDecrypt,  // decrypting more than 64 tables: the inverse tables, and the next table by an
                   // addition of the byte read
};

// Up to this many tables a step's two tables (a 16-bit next table and a byte of replacement per
// entry) stay in the 48 KiB first-level cache with room for the data: 64 tables make 48 KiB.
inline constexpr uint32_t kMaxNearTables = 64;
// Up to this many tables the next table fits in a byte, and with the replacement in one 16-bit
// entry that one load gives both: 200 tables, both passes, one thread, 66 against 74 ms for 64 MiB
// with a table for each.
inline constexpr uint32_t kMaxNarrowTables = 256;
// Up to this many tables encrypting keeps a table of next tables; above it that table (2 bytes an
// entry, 512 KiB at 1024 tables) leaves the second-level cache, and the direct step, a load and an
// addition with one subtraction, is as fast.
inline constexpr uint32_t kMaxNextTableTables = 1024;
// From this size on (8,192 tables) the replacement tables are asked for in huge pages.
inline constexpr size_t kHugePagesFrom = size_t{2} << 20;
// From this size on the encrypting tables of a key that outlives them are the key's own bytes,
// which come in huge pages too (MemoryBlock::kPagesFrom).
inline constexpr size_t kBorrowKeyFrom = MemoryBlock::kPagesFrom;
static_assert(kMaxNextTableTables >= 256,
              "the direct encrypting step adds a byte to a table index with one subtraction "
              "(AddBelow), which needs at least 256 tables");

// The derived tables are as secret as the key and wiped when freed. They are copies: the key may
// be freed or changed once the object is made; unless the maker says that the key outlives them
// (KeyLife::kOutlivesTables), when the encrypting tables of a large key are the key's own bytes,
// which spares a copy as large as the key (64 MiB at most).
//
// A key whose tables repeat (tables t and t + P alike for every t, P dividing their count: one
// table given over and over, a chunk that a phrase names again and again) is kept as the P tables
// of one period. A walk meets the same bytes either way, since the table after t is (t + byte)
// mod T, which is (t + byte) mod P modulo P; table indices are then taken modulo P. Its candidate
// tables could never become one: tables a period apart lead to the same bytes for ever.
enum class KeyLife { kMayGo, kOutlivesTables };

class PassTables {
 public:
  // Throws Exception when the key holds no whole 256-byte table.
  PassTables(const ByteBuffer& key, CipherDirection direction, KeyLife key_life = KeyLife::kMayGo);
  ~PassTables();
  PassTables(const PassTables&) = delete;
  PassTables& operator=(const PassTables&) = delete;

  CipherDirection Direction() const { return direction_; }
  // The tables that the walks use: the key's whole tables, or the tables of one period.
  uint32_t TableCount() const { return table_count_; }
  StepKind Kind() const { return kind_; }

  // Entry (t << 8 | in): the byte written for byte `in` read at table t; for kSubstitution the one
  // table. Encrypting these are the key's tables, decrypting their inverses (the smallest index
  // whose entry is the byte, 0 where none is).
  const uint8_t* Output() const { return output_; }
  // kNarrow: the next table scaled by 256 (next << 8) with the byte written in the low byte.
  // Indexed like Output().
  const uint16_t* Packed() const { return packed_.get(); }
  // kNear: the next table scaled by 256; kWide: the next table. In 16 bits, indexed like Output().
  const uint16_t* Next16() const { return next16_.get(); }
  // kDirectDecrypt: entry c is (c mod T) << 8, the step that a ciphertext byte moves the table.
  const uint32_t* Moves() const { return moves_.get(); }

 private:
  void DeriveOutput(const uint8_t* key, KeyLife key_life);
  // Entry (t << 8 | in) of next: the next table shifted left, with the byte written when packed.
  void DeriveNext(uint16_t* next, int shift, bool packed);

  CipherDirection direction_;
  uint32_t table_count_;
  StepKind kind_;
  const uint8_t* output_ = nullptr;  // owned_ or the key's bytes
  MemoryBlock owned_;
  std::unique_ptr<uint16_t[]> packed_;
  std::unique_ptr<uint16_t[]> next16_;
  std::unique_ptr<uint32_t[]> moves_;
};

// The number of whole tables in a key; throws Exception when there is none.
uint32_t CountTables(const ByteBuffer& key);

// The fewest of the count tables at key after which they repeat, dividing count: count itself
// when they do not.
uint32_t RepeatPeriod(const uint8_t* key, uint32_t count);

}  // namespace torvek
