// SPDX-License-Identifier: GPL-3.0-or-later
// How encrypted files are named: the source's name with our extension appended, and the name that
// decrypting one gives back. The one home of the rule, for both programs and for the judge of
// results.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvek {

inline constexpr std::string_view kEncryptedExtension = ".Tv2";

// The name of the encryption of `name`.
std::string EncryptedName(std::string_view name);

// Whether `name` is that of one of our encrypted files.
bool NamesEncryptedFile(std::string_view name);

// The name that the decryption of `name` gets: `name` without the extension. Nothing when it does
// not end in the extension, or when its last component would be left empty ("dir/.Tv2").
std::optional<std::string> DecryptedName(std::string_view name);

}  // namespace torvek
