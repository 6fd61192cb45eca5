// SPDX-License-Identifier: GPL-3.0-or-later
// How an encrypted file is named: its source's name with the extension below appended.
#pragma once

#include <string_view>

namespace torvek {

inline constexpr std::string_view kEncryptedExtension = ".Tv2";

}  // namespace torvek
