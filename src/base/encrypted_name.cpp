// SPDX-License-Identifier: GPL-3.0-or-later
// The naming rule of encrypted files.
#include "base/encrypted_name.h"

namespace torvek {

// Appends, recognises and strips one fixed extension, compared exactly and with regard to case.
std::string EncryptedName(std::string_view name) {
  return std::string(name) + std::string(kEncryptedExtension);
}

bool NamesEncryptedFile(std::string_view name) { return name.ends_with(kEncryptedExtension); }

std::optional<std::string> DecryptedName(std::string_view name) {
  if (!NamesEncryptedFile(name)) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kEncryptedExtension.size());
  // ".Tv2" leaves an empty stem and "dir/.Tv2" leaves "dir/"; "a.Tv2.Tv2" loses one extension and
  // gives "a.Tv2".
  if (stem.empty() || stem.ends_with('/')) return std::nullopt;
  return std::string(stem);
}

}  // namespace torvek
