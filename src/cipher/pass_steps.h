// SPDX-License-Identifier: GPL-3.0-or-later
// One step of a chain for each StepKind (and the vector span that decrypts in its place where it
// can): a step transforms a byte and moves the state, which stands for the table index (In and Out
// convert). kEncrypts and kDecrypts say which directions use it, so that no walk is compiled that
// could never run. Each kind also fixes how many lanes a core steps together: a step waits for its
// table load and the operations around it, so more chains in flight keep the core busier, until
// their states and pointers no longer fit in the registers and spill. Tables that stay in the
// first-level cache make short waits, and five lanes are best; larger ones wait on the second-level
// cache, and seven spill but still gain. One thread, ns a byte: 12 tables 0.49 / 0.47 / 0.79 with
// 4 / 5 / 6 lanes; 200 tables 0.90 / 0.74 / 0.67 / 0.67 with 4 / 5 / 6 / 7 (with a table each for
// the next table and the byte; the narrow step's one entry for both takes ten, below).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "cipher/chain.h"
#include "cipher/pass_tables.h"

namespace torvek {

inline constexpr int kLanesNearTables = 5;
inline constexpr int kLanesFarTables = 7;
// The narrow step's one load a byte leaves room for more chains in flight: 200 tables, both passes
// over 64 MiB on one core, 7 / 8 / 9 / 10 / 12 / 14 lanes: 63 / 60 / 57 / 56 / 66 / 64 ms.
inline constexpr int kLanesNarrowTables = 10;

// Up to 64 tables. The state is the table index scaled by 256, and the tables are indexed from a
// base that already holds the byte read (table + in): the chain from one byte's table to the next
// is then a single load with nothing around it (12 tables, 64 MiB, both passes: 8% faster than the
// shift and the or that the other steps need). One entry for both, as the narrow step has, made
// the chain a load and a mask, and this step 5% slower.
struct NearStep {
  static constexpr int kLanes = kLanesNearTables;
  static constexpr bool kEncrypts = true;
  static constexpr bool kDecrypts = true;
  explicit NearStep(const PassTables& tables)
      : next(tables.Next16()), output(tables.Output()), limit(tables.TableCount() << 8) {}
  static uint32_t In(uint32_t table) { return table << 8; }
  static uint32_t Out(uint32_t state) { return state >> 8; }
  uint8_t operator()(uint8_t in, uint32_t& state) const {
    assert(state < limit);
    const uint8_t out = (output + in)[state];
    state = (next + in)[state];
    return out;
  }
  const uint16_t* next;
  const uint8_t* output;
  uint32_t limit;  // for the assert: a state past it would read past the tables
};

// Encrypting 65 to 256 tables: one 16-bit entry holds the next table scaled by 256 and the byte
// written, so that one load from the second-level cache gives both (200 tables, 64 MiB, both
// passes, one thread: 10% faster than a table for each). The state is the table index scaled by
// 256 and the entries are indexed from a base that holds the byte read, as in the near step; the
// next state is the entry without its low byte.
struct NarrowStep {
  static constexpr int kLanes = kLanesNarrowTables;
  static constexpr bool kEncrypts = true;
  static constexpr bool kDecrypts = false;
  explicit NarrowStep(const PassTables& tables)
      : packed(tables.Packed()), limit(tables.TableCount() << 8) {}
  static uint32_t In(uint32_t table) { return table << 8; }
  static uint32_t Out(uint32_t state) { return state >> 8; }
  uint8_t operator()(uint8_t in, uint32_t& state) const {
    assert(state < limit);
    const uint16_t entry = (packed + in)[state];
    state = entry & 0xff00u;
    return static_cast<uint8_t>(entry);
  }
  const uint16_t* packed;
  uint32_t limit;  // for the assert
};

// Encrypting 257 to 1024 tables, with the next table in 16 bits.
struct WideStep {
  static constexpr int kLanes = kLanesFarTables;
  static constexpr bool kEncrypts = true;
  static constexpr bool kDecrypts = false;
  explicit WideStep(const PassTables& tables)
      : next(tables.Next16()), output(tables.Output()), limit(tables.TableCount()) {}
  static uint32_t In(uint32_t table) { return table; }
  static uint32_t Out(uint32_t state) { return state; }
  uint8_t operator()(uint8_t in, uint32_t& state) const {
    assert(state < limit);
    const size_t at = (static_cast<size_t>(state) << 8) | in;
    state = next[at];
    return output[at];
  }
  const uint16_t* next;
  const uint8_t* output;
  uint32_t limit;  // for the assert
};

// Encrypting more than 1024 tables: the key's own tables, and the next table by the chain rule
// with one subtraction, which the 256 tables or more that it runs with allow.
struct EncryptDirectStep {
  static constexpr int kLanes = kLanesFarTables;
  static constexpr bool kEncrypts = true;
  static constexpr bool kDecrypts = false;
  explicit EncryptDirectStep(const PassTables& tables)
      : output(tables.Output()), count(tables.TableCount()) {}
  static uint32_t In(uint32_t table) { return table; }
  static uint32_t Out(uint32_t state) { return state; }
  uint8_t operator()(uint8_t in, uint32_t& state) const {
    const uint8_t out = output[(static_cast<size_t>(state) << 8) | in];
    state = AddBelow(state, out, count);
    return out;
  }
  // Asks for the entry that a step from `state` reading `in` will load: the tables outgrow the
  // caches, and candidates followed side by side know their next entries a while ahead.
  void Prefetch(uint8_t in, uint32_t state) const {
    __builtin_prefetch(output + ((static_cast<size_t>(state) << 8) | in));
  }
  const uint8_t* output;
  uint32_t count;
};

// Decrypting more than 64 tables: the next table follows from the byte read, not from a table, so
// the chain is an addition and one subtraction, with the loads off it. The state is the table
// index scaled by 256, so that the byte read indexes the inverse tables from their base. Its chain
// waits for no table, so five lanes are enough (200 tables: 0.86 against 0.95 ns a byte for the
// table steps).
struct DecryptDirectStep {
  static constexpr int kLanes = kLanesNearTables;
  static constexpr bool kEncrypts = false;
  static constexpr bool kDecrypts = true;
  explicit DecryptDirectStep(const PassTables& tables)
      : output(tables.Output()), moves(tables.Moves()), limit(tables.TableCount() << 8) {}
  static uint32_t In(uint32_t table) { return table << 8; }
  static uint32_t Out(uint32_t state) { return state >> 8; }
  uint8_t operator()(uint8_t in, uint32_t& state) const {
    const uint8_t out = (output + in)[state];
    state = AddBelow(state, moves[in], limit);
    return out;
  }
  const uint8_t* output;
  const uint32_t* moves;
  uint32_t limit;
};

// Decrypting with 2 to 14 tables where the processor has AVX-512 VBMI: a lane is walked 64 bytes
// at a time, without a chain (see vector_decrypt.h); one lane a group, since nothing is gained by
// interleaving.
struct VectorDecryptSpan {
  static constexpr int kLanes = 1;
  static constexpr bool kEncrypts = false;
  static constexpr bool kDecrypts = true;
  explicit VectorDecryptSpan(const PassTables& tables)
      : inverse(tables.Output()), count(tables.TableCount()) {}
  static uint32_t In(uint32_t table) { return table; }
  static uint32_t Out(uint32_t state) { return state; }
  const uint8_t* inverse;
  uint32_t count;
};

}  // namespace torvek
