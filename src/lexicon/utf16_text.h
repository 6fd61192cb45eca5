// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 to UTF-16 conversion for text columns read in their wide form.
#pragma once

#include <string_view>

#include "base/byte_buffer.h"

namespace torvek {

// Writes the text as UTF-16 code units in machine order at the buffer's position, with no
// terminating zero. Each ill-formed byte sequence becomes one U+FFFD.
void AppendUtf16(std::string_view utf8, ByteBuffer& out);

}  // namespace torvek
