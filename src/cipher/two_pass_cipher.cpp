// SPDX-License-Identifier: GPL-3.0-or-later
// RunPasses: the two passes of one direction, in place on the source buffer.
#include "cipher/two_pass_cipher.h"

#include "cipher/pass_engine.h"

namespace torvek {

void RunPasses(ByteBuffer& buffer, const ByteBuffer& key, int32_t pass1_start, int32_t pass2_start,
               bool encrypt, const ProgressHook& report_progress) {
  const CipherDirection direction = encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt;
  // Built once for both passes; a key without a whole table is refused before any byte changes.
  const PassTables tables(key, direction);
  for (const PassPlan& pass : PlanPasses(direction, pass1_start, pass2_start)) {
    TransformInPlace(buffer.Data(), buffer.Size(), tables, pass.start, pass.walk, pass.number,
                     report_progress);
  }
}

}  // namespace torvek
