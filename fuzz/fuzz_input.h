// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the fields a fuzz target takes from the front of its input; missing bytes read as zero.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvek::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }
  uint32_t Word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
  // What is left, for the part of the input that is the payload.
  const uint8_t* Rest() const { return data_ + offset_; }
  size_t RestSize() const { return size_ - offset_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

}  // namespace torvek::fuzz
