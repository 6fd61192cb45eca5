// RunPasses: the two passes of one direction, in place on the source buffer.
#include "cipher/two_pass_cipher.h"

#include "cipher/pass_engine.h"

namespace torvek {

void RunPasses(ByteBuffer& buffer, const ByteBuffer& key, int32_t pass1_start, int32_t pass2_start,
               bool encrypt, const ProgressHook& report_progress) {
  // Built once for both passes; a key without a whole table is refused before any byte changes.
  const PassTables tables(key, encrypt);
  uint8_t* data = buffer.Data();
  const int64_t size = buffer.Size();
  if (encrypt) {
    TransformInPlace(data, size, tables, pass1_start, true, true, report_progress);
    TransformInPlace(data, size, tables, pass2_start, false, false, report_progress);
  } else {
    TransformInPlace(data, size, tables, pass2_start, false, true, report_progress);
    TransformInPlace(data, size, tables, pass1_start, true, false, report_progress);
  }
}

}  // namespace torvek
