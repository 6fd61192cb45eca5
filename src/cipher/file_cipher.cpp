// The two passes over a file in portions: the first from input to output, the second in place.
#include "cipher/file_cipher.h"

#include <fcntl.h>

#include <algorithm>
#include <memory>

#include "base/file_descriptor.h"
#include "base/file_error.h"
#include "cipher/pass_engine.h"

namespace torvek {
namespace {

struct StreamPass {
  int from_fd;
  int to_fd;
  int32_t start;
  bool forward;
};

}  // namespace

void CipherStream(int input_fd, int64_t size, int output_fd, const ByteBuffer& key,
                  int32_t pass1_start, int32_t pass2_start, bool encrypt,
                  const StreamProgress& progress, int64_t portion) {
  const PassTables tables(key, encrypt);
  const int64_t length = std::max<int64_t>(1, std::min(portion, size));
  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(length));
  const StreamPass passes[2] = {
      {input_fd, output_fd, encrypt ? pass1_start : pass2_start, encrypt},
      {output_fd, output_fd, encrypt ? pass2_start : pass1_start, !encrypt},
  };
  int64_t done = 0;
  for (const StreamPass& pass : passes) {
    // The walk goes on from portion to portion with the table index where the last one stopped.
    auto index = static_cast<int32_t>(pass.start);
    for (int64_t walked = 0; walked < size;) {
      const int64_t n = std::min(length, size - walked);
      const int64_t offset = pass.forward ? walked : size - walked - n;
      if (!ReadFully(pass.from_fd, buffer.get(), n, offset)) throw StreamReadError();
      index = static_cast<int32_t>(
          TransformInPlace(buffer.get(), n, tables, index, pass.forward, true, nullptr));
      if (!WriteFully(pass.to_fd, buffer.get(), n, offset)) throw StreamWriteError();
      if (&pass == &passes[1]) {
        // These bytes are final: start their writeback now, so the disk works while the rest is
        // transformed and the closing flush finds little left. Only a hint; a descriptor that is
        // no regular file just refuses it.
        ::sync_file_range(pass.to_fd, offset, n, SYNC_FILE_RANGE_WRITE);
      }
      walked += n;
      done += n;
      if (progress) progress(done, 2 * size);
    }
  }
}

}  // namespace torvek
