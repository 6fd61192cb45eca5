// SPDX-License-Identifier: GPL-3.0-or-later
// Text that holds words of the mnemonic phrase; its bytes are wiped before its memory is given
// back.
#pragma once

#include <string.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace torvek {

class SecretText {
 public:
  SecretText() = default;
  // Blanks of the given length, to be filled in place.
  explicit SecretText(size_t size) : text_(size, ' ') {}
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  // What the moved-from text keeps is wiped by its own destructor.
  SecretText(SecretText&& other) noexcept = default;
  SecretText& operator=(SecretText&& other) noexcept {
    Wipe();
    text_ = std::move(other.text_);
    return *this;
  }

  // Joined into storage of the exact size: a growing string would leave copies in freed memory.
  static SecretText Join(std::initializer_list<std::string_view> parts) {
    SecretText joined;
    size_t size = 0;
    for (const std::string_view part : parts) size += part.size();
    joined.text_.reserve(size);
    for (const std::string_view part : parts) joined.text_.append(part);
    return joined;
  }

  std::string_view View() const { return text_; }
  char* Data() { return text_.data(); }
  size_t Size() const { return text_.size(); }

 private:
  void Wipe() noexcept {
    text_.resize(text_.capacity());
    explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }

  std::string text_;
};

}  // namespace torvek
