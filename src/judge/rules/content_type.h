// SPDX-License-Identifier: GPL-3.0-or-later
// What a file name promises and what content is, in the shared MIME database's terms (GIO's
// content types, which are MIME types on this system), and how to call a type in a sentence.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torvek {

struct FileFormat;

// The types that a name promises, as GIO guesses them from the name alone: one, or several when
// several types claim the name (*.html is HTML or XHTML) and every one of them can be judged.
struct PromisedType {
  std::vector<std::string> types;  // MIME types, such as "application/pdf"; GIO's guess first
  std::string description;         // set by a caller that knows it; else see DescriptionOf
  bool text = false;               // every type is text (plain text or a kind of it)
};

// Names GIO's MIME directories before anything else asks GIO about types, leaving out each
// directory that holds a database file that is not one (see mime_files.h); every function here
// does it first. Thread-safe.
void UseMimeDatabase();

// Reads GIO's MIME database, which its first content-type call does (about 1 ms), so that a
// thread doing the set-up bears that cost rather than the judgement.
void LoadContentTypes();

// Whether the MIME database could be read: without it GIO knows no name at all, and no name
// could be judged. Thread-safe.
bool MimeDatabaseLoaded();
// The same asked now: GIO reads its database again when its files change, and a process that may
// open no file then has none.
bool MimeDatabaseAnswers();

// What a name promises of a file's bytes.
struct Promise {
  enum class Kind {
    kNothing,         // no type claims the name, or only "application/octet-stream"
    kRandomByDesign,  // contents that look random in a right file too (see PromiseOf)
    kTypes,           // `types`: the file is one of them
  };
  Kind kind = Kind::kNothing;
  PromisedType types;
};

// What `name` promises, from its last component alone (never a file): every type that the
// database's patterns give it, GIO's guess first. A name promises random-looking contents when
// it is ours (.Tv2), a Brotli stream (.br, .brotli: compressed, with no signature), or when a type
// it may stand for is one whose right files look random and that no library names: an encrypted
// OpenPGP message and a PKCS#12 bundle (encrypted keys), which libmagic calls "data". Thread-safe
// (GIO serialises its MIME database).
Promise PromiseOf(const std::string& name);

// Whether a promised type can be judged by content: text, a format whose structure is checked,
// or (when `only`, the one type of its name) one that the database recognises by its magic.
bool Judgeable(const std::string& type, bool only);

// The type that GIO's own sniffing (the shared MIME database's magic) finds in the bytes, or
// nothing when it finds none. Its fallback of text/plain for bytes without control characters
// counts as none: random bytes pass it too. Thread-safe.
std::optional<std::string> SniffedType(std::span<const uint8_t> bytes);

// Whether content of type `found` keeps the promise: the same type as one promised, one a kind of
// the other (a Word 2007 document is a Zip archive), or both text. Types unknown to the database
// (libmagic names some differently) are text when their top-level name says so.
bool Keeps(const PromisedType& promised, const std::string& found);

// Whether `type` is text in the database's view or by its top-level name.
bool IsTextType(const std::string& type);

// Whether one type is the other or a kind of it, either way round.
bool SameKind(const std::string& a, const std::string& b);

// The format whose structure is checked (format_structure.h) that files of `type` have, or
// nullptr.
const FileFormat* FormatOf(const std::string& type);

// How a sentence names the promise: its description when set, else the describer's description
// of its first type (GIO's, such as "PDF document", unless SetTypeDescriber named another), else
// the type itself.
std::string DescriptionOf(const PromisedType& promised);

// GIO reads a type's description from the database's files when it is first asked for it: a
// process that may open no file asks for it elsewhere. Nothing restores GIO's.
using TypeDescriber = std::string (*)(const std::string& type);
void SetTypeDescriber(TypeDescriber describer);
// GIO's description of a type; empty when it has none.
std::string GioDescriptionOf(const std::string& type);

// The description with an English article where one belongs: "a PDF document", "an SVG image",
// "an electronic book document", but "object code" and "MP3 audio" without one.
std::string WithArticle(const std::string& description);

}  // namespace torvek
