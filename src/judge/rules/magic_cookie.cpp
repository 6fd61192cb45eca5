// SPDX-License-Identifier: GPL-3.0-or-later
// A libmagic handle that opens and frees itself.
#include "judge/rules/magic_cookie.h"

#include <magic.h>

#include <utility>

namespace torvek {

namespace {

constexpr const char* kUnknownType = "application/octet-stream";

// Decompressing to look inside would only cost time: the container's type is what we compare.
constexpr int kWholeDatabase = MAGIC_MIME_TYPE | MAGIC_NO_CHECK_COMPRESS;
constexpr int kDescription = MAGIC_NO_CHECK_COMPRESS;
// Without the database and the format modules, what remains is the text and encoding tests.
constexpr int kTextTestsOnly = MAGIC_MIME_TYPE | MAGIC_NO_CHECK_SOFT | MAGIC_NO_CHECK_COMPRESS |
                               MAGIC_NO_CHECK_TAR | MAGIC_NO_CHECK_CDF | MAGIC_NO_CHECK_ELF |
                               MAGIC_NO_CHECK_JSON | MAGIC_NO_CHECK_CSV;

}  // namespace

std::optional<MagicCookie> MagicCookie::Load() {
  magic_t cookie = magic_open(kWholeDatabase);
  if (cookie == nullptr) return std::nullopt;
  MagicCookie owned(cookie);
  if (magic_load(cookie, nullptr) != 0) return std::nullopt;
  return owned;
}

MagicCookie::MagicCookie(MagicCookie&& other) noexcept
    : cookie_(std::exchange(other.cookie_, nullptr)) {}

MagicCookie& MagicCookie::operator=(MagicCookie&& other) noexcept {
  if (this != &other) {
    if (cookie_ != nullptr) magic_close(cookie_);
    cookie_ = std::exchange(other.cookie_, nullptr);
  }
  return *this;
}

MagicCookie::~MagicCookie() {
  if (cookie_ != nullptr) magic_close(cookie_);
}

std::string MagicCookie::Classify(std::span<const uint8_t> bytes, int flags) {
  if (bytes.empty() || magic_setflags(cookie_, flags) != 0) return kUnknownType;
  const char* type = magic_buffer(cookie_, bytes.data(), bytes.size());
  return type != nullptr ? type : kUnknownType;
}

std::string MagicCookie::TypeOf(std::span<const uint8_t> bytes) {
  return Classify(bytes, kWholeDatabase);
}

std::string MagicCookie::Describe(std::span<const uint8_t> bytes) {
  if (bytes.empty() || magic_setflags(cookie_, kDescription) != 0) return "data";
  const char* description = magic_buffer(cookie_, bytes.data(), bytes.size());
  return description != nullptr ? description : "data";
}

bool MagicCookie::IsText(std::span<const uint8_t> bytes) {
  return Classify(bytes, kTextTestsOnly).starts_with("text/");
}

}  // namespace torvek
