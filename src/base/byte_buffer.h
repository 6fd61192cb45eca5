// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory, position-addressable byte sequence with a 64-bit size: source, result and key
// stream.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/input_file.h"
#include "base/memory_block.h"

namespace torvek {

// Told the bytes moved so far and the whole count (-1 when not known in advance) every few
// megabytes of a load or save. May throw to stop it.
using FileProgress = std::function<void(int64_t done, int64_t total)>;

class ByteBuffer {
 public:
  // A buffer that holds a secret (the key stream, a phrase) is wiped before its memory is given
  // back, also when it grows.
  explicit ByteBuffer(bool wipe_on_free = false) : wipe_on_free_(wipe_on_free) {}
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  int64_t Size() const { return size_; }
  // New bytes are left uninitialised; the cipher writes every one. Throws EOutOfMemory, also for
  // a negative size.
  void SetSize(int64_t size);
  int64_t Position() const { return position_; }
  // A position is never negative (a fault of the caller, which aborts); one beyond the end makes
  // Read give nothing and Write fill the gap with uninitialised bytes.
  void SetPosition(int64_t position);
  // Both copy n >= 0 bytes at the position and advance it; Write grows the buffer when needed and
  // throws EOutOfMemory when it cannot. Write may be given bytes of the buffer itself.
  int64_t Read(void* out, int64_t n);
  void Write(const void* in, int64_t n);

  uint8_t* Data() { return storage_.Data(); }
  const uint8_t* Data() const { return storage_.Data(); }
  bool WipesOnFree() const { return wipe_on_free_; }

  // Replaces the contents with the whole file. Throws "Unable to open file "%s": %s", also for
  // anything but a regular file.
  void LoadFromFile(const std::string& path, const FileProgress& progress = {});
  // The same from a file already opened and examined (OpenInputFile, RequireRegularFile): the
  // checks made on it hold for what is read. Reads to the end, which for the pseudo files of /proc
  // is beyond the size they give. Throws EStreamError ("Stream read error").
  void LoadFrom(const InputFile& file, const std::string& path, const FileProgress& progress = {});
  // Writes the whole buffer as the file, atomically (AtomicFile): a failure leaves the target as
  // it was. A new file gets new_mode less the umask. Throws "Unable to create file "%s": %s" or
  // EStreamError ("Stream write error").
  void SaveToFile(const std::string& path, mode_t new_mode = 0666,
                  const FileProgress& progress = {}) const;

 private:
  void Wipe();
  void Reserve(int64_t capacity);
  int64_t Capacity() const { return static_cast<int64_t>(storage_.Size()); }

  MemoryBlock storage_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  bool wipe_on_free_ = false;
};

}  // namespace torvek
