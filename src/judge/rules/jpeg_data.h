// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the entropy-coded data of a JPEG's first bytes decodes, by libjpeg-turbo: a mistaken
// decryption that left the headers right garbles the data behind them, which markers alone show
// only where a 0xFF falls.
#pragma once

#include <cstdint>
#include <span>

namespace torvek {

enum class JpegData {
  kDecodes,  // as far as the bytes go, libjpeg finds nothing wrong
  kCorrupt,  // libjpeg finds an error or corrupt data before the bytes run out
  kUnknown,  // an image larger than a judgement may hold in memory, or a feature it lacks
};

// Decodes `bytes`, the beginning of a JPEG file, as far as they go. Bounded: at most
// kMaxJpegMemory of libjpeg's working memory and only as many rows as the bytes hold data for.
JpegData DecodeJpegPrefix(std::span<const uint8_t> bytes);

inline constexpr long kMaxJpegMemory = 64L << 20;

}  // namespace torvek
