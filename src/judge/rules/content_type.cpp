// SPDX-License-Identifier: GPL-3.0-or-later
// GIO's content types: the promise of a name, the sniffed type of bytes, agreement of types, and
// descriptions in a sentence.
#include "judge/rules/content_type.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "base/encrypted_name.h"
#include "judge/rules/content_magic.h"
#include "judge/rules/format_structure.h"
#include "judge/rules/mime_files.h"
#include "judge/rules/name_candidates.h"

namespace torvek {

namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

// Types whose right files look random and that no library names, so that a name of one promises
// nothing that content could confirm: ours (the package's MIME database has it), an encrypted
// OpenPGP message (*.gpg and *.pgp may be one) and a PKCS#12 bundle, whose keys are encrypted.
constexpr const char* kRandomTypes[] = {"application/x-torvek-encrypted",
                                        "application/pgp-encrypted", "application/pkcs12"};
// Endings of the same kind that the database does not list: a Brotli stream has no signature.
constexpr std::string_view kRandomEndings[] = {".br", ".brotli"};

bool HasRandomEnding(const std::string& name) {
  return std::any_of(std::begin(kRandomEndings), std::end(kRandomEndings),
                     [&](std::string_view ending) {
                       return name.size() > ending.size() &&
                              g_ascii_strcasecmp(name.c_str() + name.size() - ending.size(),
                                                 std::string(ending).c_str()) == 0;
                     });
}

// The files of a MIME directory that GIO reads (its cache, or the files the cache is made of).
constexpr const char* kDatabaseFiles[] = {"mime.cache",    "globs2",     "globs", "magic",
                                          "aliases",       "subclasses", "icons", "generic-icons",
                                          "XMLnamespaces", "treemagic",  "types"};

bool UsableMimeDirectory(const std::string& dir) {
  for (const char* file : kDatabaseFiles) {
    if (!UsableDatabasePath(dir + "/" + file)) return false;
  }
  return true;
}

}  // namespace

void UseMimeDatabase() {
  // GIO fixes the database's directories at the first call that names them; made after its first
  // content-type call, that loses GIO's earlier list (a hundred bytes, which leak checkers
  // report), so every way into GIO here names them first. A directory whose files are no
  // database (a FIFO, /dev/zero, a file of gigabytes) is left out, as GIO leaves out one that is
  // missing.
  static const bool named = [] {
    std::vector<std::string> usable;
    for (const gchar* const* dir = g_content_type_get_mime_dirs(); *dir != nullptr; ++dir) {
      if (UsableMimeDirectory(*dir)) usable.emplace_back(*dir);
    }
    std::vector<const gchar*> list;
    list.reserve(usable.size() + 1);
    for (const std::string& dir : usable) list.push_back(dir.c_str());
    list.push_back(nullptr);
    g_content_type_set_mime_dirs(list.data());
    return true;
  }();
  (void)named;
}

void LoadContentTypes() { (void)MimeDatabaseLoaded(); }

bool MimeDatabaseAnswers() {
  UseMimeDatabase();
  const GString type(g_content_type_guess("any.txt", nullptr, 0, nullptr));
  return type != nullptr && g_content_type_equals(type.get(), "text/plain");
}

bool MimeDatabaseLoaded() {
  static const bool loaded = MimeDatabaseAnswers();
  return loaded;
}

Promise PromiseOf(const std::string& name) {
  UseMimeDatabase();
  Promise promise;
  if (NamesEncryptedFile(name) || HasRandomEnding(name)) {
    promise.kind = Promise::Kind::kRandomByDesign;
    return promise;
  }
  gboolean uncertain = FALSE;
  const GString type(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  if (type == nullptr || g_content_type_is_unknown(type.get())) return promise;
  PromisedType& promised = promise.types;
  promised.types = {type.get()};
  // An uncertain guess from a name alone means that several types claim it (*.html is HTML or
  // XHTML, *.gpg a key, a signature or a message).
  if (uncertain) {
    for (const std::string& candidate : CandidateTypes(name)) {
      if (!g_content_type_equals(candidate.c_str(), type.get()))
        promised.types.push_back(candidate);
    }
  }
  const auto random_by_design = [](const std::string& t) {
    return std::any_of(std::begin(kRandomTypes), std::end(kRandomTypes),
                       [&](const char* random) { return g_content_type_is_a(t.c_str(), random); });
  };
  if (std::any_of(promised.types.begin(), promised.types.end(), random_by_design)) {
    promise.kind = Promise::Kind::kRandomByDesign;
    return promise;
  }
  // Directories and the like promise nothing of bytes.
  if (std::any_of(promised.types.begin(), promised.types.end(),
                  [](const std::string& t) { return t.starts_with("inode/"); })) {
    return promise;
  }
  promise.kind = Promise::Kind::kTypes;
  promised.text = std::all_of(promised.types.begin(), promised.types.end(), IsTextType);
  return promise;
}

namespace {
TypeDescriber& Describer() {
  static TypeDescriber describer = &GioDescriptionOf;
  return describer;
}
}  // namespace

void SetTypeDescriber(TypeDescriber describer) { Describer() = describer; }

std::string GioDescriptionOf(const std::string& type) {
  UseMimeDatabase();
  const GString description(g_content_type_get_description(type.c_str()));
  return description != nullptr ? description.get() : std::string();
}

std::string DescriptionOf(const PromisedType& promised) {
  if (!promised.description.empty()) return promised.description;
  if (promised.types.empty()) return {};
  const std::string described = Describer()(promised.types.front());
  return described.empty() ? promised.types.front() : described;
}

std::optional<std::string> SniffedType(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return std::nullopt;
  UseMimeDatabase();
  gboolean uncertain = FALSE;
  const GString type(g_content_type_guess(nullptr, bytes.data(), bytes.size(), &uncertain));
  if (type == nullptr || uncertain || g_content_type_is_unknown(type.get()) ||
      g_content_type_equals(type.get(), "text/plain")) {
    return std::nullopt;
  }
  return std::string(type.get());
}

bool Judgeable(const std::string& type, bool only) {
  if (g_content_type_is_unknown(type.c_str())) return false;
  if (IsTextType(type)) return true;
  if (const FileFormat* format = FormatOf(type); format != nullptr && format->always_signed) {
    return true;
  }
  return only && RecognisableByContent(type);
}

bool IsTextType(const std::string& type) {
  UseMimeDatabase();
  return g_content_type_is_a(type.c_str(), "text/plain") || type.starts_with("text/");
}

bool SameKind(const std::string& a, const std::string& b) {
  UseMimeDatabase();
  return g_content_type_equals(a.c_str(), b.c_str()) || g_content_type_is_a(a.c_str(), b.c_str()) ||
         g_content_type_is_a(b.c_str(), a.c_str());
}

bool Keeps(const PromisedType& promised, const std::string& found) {
  UseMimeDatabase();
  if (found.empty() || g_content_type_is_unknown(found.c_str())) return false;
  for (const std::string& want : promised.types) {
    if (SameKind(want, found) || (IsTextType(want) && IsTextType(found))) return true;
  }
  return false;
}

const FileFormat* FormatOf(const std::string& type) {
  UseMimeDatabase();
  for (const FileFormat& format : FileFormats()) {
    for (const std::string& member : format.types) {
      if (g_content_type_is_a(type.c_str(), member.c_str())) return &format;
    }
  }
  return nullptr;
}

std::string WithArticle(const std::string& description) {
  const std::string_view text = description;
  if (text.empty()) return description;
  // The noun that decides is the last word before any remark in brackets.
  std::string_view head = text.substr(0, text.find(" ("));
  const std::string_view noun = head.substr(head.rfind(' ') + 1);
  // Mass nouns and plurals take no article: "object code", "MP3 audio", "translated messages".
  for (const std::string_view mass : {"code", "audio", "video", "data", "software"}) {
    if (noun == mass) return description;
  }
  if (noun.size() > 2 && noun.ends_with('s') && !noun.ends_with("ss")) return description;
  // An initialism is read letter by letter, so "an" goes with the letters whose names begin with
  // a vowel sound (an SVG image, an HTML document, a PDF document); a word goes by its first
  // letter (an electronic book document, a Gzip archive), where u- is mostly read "you-".
  const auto at = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : static_cast<unsigned char>(0);
  };
  const char first = static_cast<char>(std::tolower(at(0)));
  const bool initialism = std::isupper(at(0)) && (std::isupper(at(1)) || !std::isalpha(at(1)));
  bool vowel_sound = false;
  if (std::isdigit(at(0))) {
    vowel_sound = first == '8';
  } else if (initialism) {
    vowel_sound = std::string_view("aefhilmnorsx").find(first) != std::string_view::npos;
  } else if (first == 'u') {
    const std::string_view rest = text.substr(1);
    vowel_sound = !(rest.starts_with("ni") || rest.starts_with("s") || rest.starts_with("t"));
  } else {
    vowel_sound = std::string_view("aeio").find(first) != std::string_view::npos;
  }
  return (vowel_sound ? "an " : "a ") + description;
}

}  // namespace torvek
