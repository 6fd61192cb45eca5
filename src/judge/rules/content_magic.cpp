// SPDX-License-Identifier: GPL-3.0-or-later
// The types with magic rules, read from the MIME directories' magic files.
#include "judge/rules/content_magic.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "judge/rules/content_type.h"

namespace torvek {

namespace {

// Rule lines hold binary values with their lengths, so they are stepped over by their syntax,
// not by searching for the next line break:
//   [indent] ">" offset "=" length(2 bytes, big-endian) value ["&" mask] ["~" size] ["+" range]
//   "\n"
// and anything else before the line break is an extension that readers skip.
bool SkipRule(std::string_view file, size_t& at) {
  const auto digits = [&] {
    while (at < file.size() && file[at] >= '0' && file[at] <= '9') ++at;
  };
  digits();
  if (at >= file.size() || file[at] != '>') return false;
  ++at;
  digits();
  if (at + 3 > file.size() || file[at] != '=') return false;
  const size_t length =
      (static_cast<unsigned char>(file[at + 1]) << 8) | static_cast<unsigned char>(file[at + 2]);
  at += 3 + length;
  if (at < file.size() && file[at] == '&') at += 1 + length;
  if (at > file.size()) return false;
  const size_t end = file.find('\n', at);
  if (end == std::string_view::npos) return false;
  at = end + 1;
  return true;
}

std::vector<std::string> LoadTypesWithMagic() {
  std::vector<std::string> types;
  UseMimeDatabase();
  for (const gchar* const* dir = g_content_type_get_mime_dirs(); *dir != nullptr; ++dir) {
    gchar* path = g_build_filename(*dir, "magic", nullptr);
    gchar* contents = nullptr;
    gsize size = 0;
    if (g_file_get_contents(path, &contents, &size, nullptr)) {
      const std::vector<std::string> found = TypesInMagicFile({contents, size});
      types.insert(types.end(), found.begin(), found.end());
      g_free(contents);
    }
    g_free(path);
  }
  return types;
}

}  // namespace

std::vector<std::string> TypesInMagicFile(std::span<const char> bytes) {
  static constexpr std::string_view kHeader("MIME-Magic\0\n", 12);
  const std::string_view file(bytes.data(), bytes.size());
  std::vector<std::string> types;
  if (!file.starts_with(kHeader)) return types;
  size_t at = kHeader.size();
  while (at < file.size()) {
    if (file[at] == '[') {
      const size_t end = file.find("]\n", at);
      const size_t colon = file.find(':', at);
      if (end == std::string_view::npos || colon == std::string_view::npos || colon > end) break;
      types.emplace_back(file.substr(colon + 1, end - colon - 1));
      at = end + 2;
    } else if (!SkipRule(file, at)) {
      break;
    }
  }
  return types;
}

bool RecognisableByContent(const std::string& type) {
  static const std::vector<std::string> types_with_magic = LoadTypesWithMagic();
  return std::any_of(types_with_magic.begin(), types_with_magic.end(),
                     [&](const std::string& with_magic) {
                       return g_content_type_is_a(type.c_str(), with_magic.c_str());
                     });
}

}  // namespace torvek
