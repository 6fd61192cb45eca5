// SPDX-License-Identifier: GPL-3.0-or-later
// The fast pass behind ProcessStream, RunPasses and the streaming cipher: tables derived from the
// key, and walks cut into lanes that run side by side on every core.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "cipher/byte_buffer.h"
#include "cipher/substitution_pass.h"

namespace torvek {

enum class CipherDirection { kEncrypt, kDecrypt };
// Upward from the first byte to the last, or downward from the last to the first.
enum class Walk { kUpward, kDownward };
// The first pass of a run reports 0 to 50, the second 50 to 100.
enum class PassNumber { kFirst, kSecond };

struct PassPlan {
  Walk walk;
  int32_t start;
  PassNumber number;
};

// The two passes of a run, in the order they are made. Encrypting walks upward from the Pass 1
// start and then downward from the Pass 2 start; decrypting undoes the second pass first, walking
// downward from the Pass 2 start, then the first, upward from the Pass 1 start.
std::array<PassPlan, 2> PlanPasses(CipherDirection direction, int32_t pass1_start,
                                   int32_t pass2_start);

// Tables derived once from a key stream for one direction. They are as secret as the key, so
// they are wiped when freed.
class PassTables {
 public:
  // How a step finds a byte's replacement and the next table.
  enum class Form {
    kSubstitution,  // one table: the feedback has no effect, every byte is looked up alone
    kNear,          // up to 64 tables: the next table, shifted, from a 16-bit entry, see Next16()
    kNarrow,        // up to 256 tables: the next table from a byte entry, see Next8()
    kWide,          // up to 1024 tables: the same from a 16-bit entry
    kDirect,        // more, and decrypting beyond 64 tables: the key or its inverses, and a
                    // reduction with one subtraction
  };

  // Throws Exception when the key holds no whole 256-byte table.
  PassTables(const ByteBuffer& key, CipherDirection direction);
  ~PassTables();
  PassTables(const PassTables&) = delete;
  PassTables& operator=(const PassTables&) = delete;

  CipherDirection Direction() const { return direction_; }
  uint32_t TableCount() const { return table_count_; }
  Form StepForm() const { return form_; }
  const uint8_t* Key() const { return key_; }
  // kSubstitution: what each byte value becomes.
  const uint8_t* Substitution() const { return substitution_.get(); }
  // kNear, kNarrow and kWide: entry (t << 8 | in) is, in Output(), the byte written for the byte
  // `in` read at table t, and in Next8() or Next16() the next table (shifted left by 8 for kNear).
  // The next table follows from the ciphertext byte: the byte written when encrypting, the byte
  // read when decrypting.
  const uint8_t* Output() const { return output_.get(); }
  const uint8_t* Next8() const { return next8_.get(); }
  const uint16_t* Next16() const { return next16_.get(); }
  // kDirect, decrypting: table t's inverse at offset t << 8, and entry c is (c mod the table
  // count) << 8.
  const uint8_t* Inverse() const { return inverse_.get(); }
  const uint32_t* Residue() const { return residue_.get(); }

 private:
  CipherDirection direction_;
  uint32_t table_count_;
  Form form_;
  const uint8_t* key_;
  std::unique_ptr<uint8_t[]> substitution_;
  std::unique_ptr<uint8_t[]> output_;
  std::unique_ptr<uint8_t[]> next8_;
  std::unique_ptr<uint16_t[]> next16_;
  std::unique_ptr<uint8_t[]> inverse_;
  std::unique_ptr<uint32_t[]> residue_;
};

struct EngineOptions {
  int threads = 0;  // 0: one per core
  // Below this the walk is one chain on the calling thread: starting the lanes and, when
  // encrypting, letting them converge costs about a tenth of a millisecond, which a 1 MiB walk
  // (about 0.4 ms in lanes) still repays.
  int64_t parallel_min_bytes = int64_t{1} << 20;
  // Bytes an encrypting lane may spend following every candidate table before it gives up and
  // waits for its predecessor; random permutation tables merge within a few hundred bytes even
  // at 200 tables.
  int64_t convergence_limit = int64_t{1} << 20;
  // Whether the AVX-512 paths (one table, and decrypting with a few) may be taken where the
  // processor has them; tests turn them off to cover the byte steps on such a processor too.
  bool vectors = true;
};

// Transforms size bytes at data in place exactly as the byte-by-byte pass would, with the same
// progress reports in the same order, all made on the calling thread. Returns the table index that
// the byte after the last would use, so that a walk can go on in a further span.
uint32_t TransformInPlace(uint8_t* data, int64_t size, const PassTables& tables,
                          int32_t start_index, Walk walk, PassNumber number,
                          const ProgressHook& report_progress, const EngineOptions& options = {});

// The number of whole tables in a key; throws Exception when there is none.
uint32_t CountTables(const ByteBuffer& key);

}  // namespace torvek
