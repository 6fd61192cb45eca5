// SPDX-License-Identifier: GPL-3.0-or-later
// The test that makes a 256-byte table usable for encryption: every byte value occurs in it.
#pragma once

#include <cstdint>

namespace torvek {

// How many of the 256 byte values the table lacks; 0 exactly when it is a permutation.
int MissingByteValues(const uint8_t* table);

}  // namespace torvek
