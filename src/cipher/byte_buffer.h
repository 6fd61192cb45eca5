// An in-memory, position-addressable byte sequence with a 64-bit size: source, result and key
// stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace torvek {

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
  void LoadFromFile(const std::string& path);
  // Writes the whole buffer as the file, atomically: a temporary file in the target's directory is
  // flushed and renamed over the target, so a failure leaves the target as it was.
  // Throws "Unable to create file "%s": %s" or "Stream write error".
  void SaveToFile(const std::string& path) const;

 private:
  void Release();
  void Reserve(int64_t capacity);

  uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  bool wipe_on_free_ = false;
};

}  // namespace torvek
