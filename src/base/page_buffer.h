// Memory for large buffers, taken straight from the kernel in huge pages where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvek {

// A large buffer faulted in at once, in 2 MiB pages where transparent huge pages are allowed
// (madvise mode is the common default): 128 faults for 256 MiB where 4 KiB pages took 65,536,
// each of which costs the more on a virtual machine. Its bytes are wiped before it is given back
// when it holds a secret. Throws EOutOfMemory when the memory cannot be had.
class PageBuffer {
 public:
  PageBuffer() = default;
  explicit PageBuffer(size_t size, bool wipe_on_free = false);
  ~PageBuffer();
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  void Release();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool wipe_on_free_ = false;
};

}  // namespace torvek
