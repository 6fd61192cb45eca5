// The fast in-place pass behind ProcessStream and RunPasses: derived tables and parallel walks.
#pragma once

#include <cstdint>
#include <memory>

#include "cipher/byte_buffer.h"
#include "cipher/substitution_pass.h"

namespace torvek {

// Tables derived once from a key stream for one direction. They are as secret as the key, so
// they are wiped when freed.
class PassTables {
 public:
  // Throws Exception when the key holds no whole 256-byte table.
  PassTables(const ByteBuffer& key, bool encrypt);
  ~PassTables();
  PassTables(const PassTables&) = delete;
  PassTables& operator=(const PassTables&) = delete;

  bool Encrypt() const { return encrypt_; }
  uint32_t TableCount() const { return table_count_; }
  const uint8_t* Key() const { return key_; }
  // Encrypting, for small table counts: entry (t << 8 | b) is (next t << 8 | out).
  const uint32_t* Next() const { return next_.get(); }
  // Decrypting: table t's inverse at offset t << 8.
  const uint8_t* Inverse() const { return inverse_.get(); }
  // Decrypting: entry c is c mod the table count.
  const uint32_t* Residue() const { return residue_.get(); }

 private:
  bool encrypt_;
  uint32_t table_count_;
  const uint8_t* key_;
  std::unique_ptr<uint32_t[]> next_;
  std::unique_ptr<uint8_t[]> inverse_;
  std::unique_ptr<uint32_t[]> residue_;
};

struct EngineOptions {
  int threads = 0;                       // 0: one per core
  int64_t parallel_min_bytes = 1 << 20;  // smaller sources are walked as one chain
  int64_t convergence_limit = 1 << 20;   // bytes an encrypting lane may spend converging
};

// Transforms size bytes at data in place, exactly as the byte-by-byte pass would, with the same
// progress reports in the same order, all made on the calling thread. Returns the table index
// that the byte after the last one would use, so that a walk can go on in a further span.
uint32_t TransformInPlace(uint8_t* data, int64_t size, const PassTables& tables,
                          int32_t start_index, bool forward, bool first_pass,
                          const ProgressHook& report_progress, const EngineOptions& options = {});

// The number of whole tables in a key; throws Exception when there is none.
uint32_t CountTables(const ByteBuffer& key);

}  // namespace torvek
