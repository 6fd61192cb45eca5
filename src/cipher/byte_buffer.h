// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory, position-addressable byte sequence with a 64-bit size: source, result and key
// stream.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/page_buffer.h"

namespace torvek {

// Told the bytes moved so far and the whole count (-1 when not known in advance) every few
// megabytes of a load or save. May throw to stop it.
using FileProgress = std::function<void(int64_t done, int64_t total)>;

class ByteBuffer {
 public:
  // A buffer that holds a secret (the key stream) is wiped before its memory is given back.
  explicit ByteBuffer(bool wipe_on_free = false) : wipe_on_free_(wipe_on_free) {}
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;

  int64_t Size() const { return size_; }
  // New bytes are left uninitialised; the cipher writes every one. Throws EOutOfMemory.
  void SetSize(int64_t size);
  int64_t Position() const { return position_; }
  void SetPosition(int64_t position) { position_ = position; }
  // Both copy n bytes at the position and advance it; Write grows the buffer when needed.
  int64_t Read(void* out, int64_t n);
  void Write(const void* in, int64_t n);

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  bool WipesOnFree() const { return wipe_on_free_; }

  // Replaces the contents with the whole file. Throws "Unable to open file "%s": %s".
  void LoadFromFile(const std::string& path, const FileProgress& progress = {});
  // Writes the whole buffer as the file, atomically (AtomicFile): a failure leaves the target as
  // it was. A new file gets new_mode less the umask. Throws "Unable to create file "%s": %s" or
  // "Stream write error".
  void SaveToFile(const std::string& path, mode_t new_mode = 0666,
                  const FileProgress& progress = {}) const;

 private:
  void Release();
  void Reserve(int64_t capacity);

  uint8_t* data_ = nullptr;
  // Large buffers (a whole file in the window) come from the kernel in huge pages; small ones
  // from malloc.
  PageBuffer pages_;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  bool wipe_on_free_ = false;
};

}  // namespace torvek
