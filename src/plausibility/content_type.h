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
  std::string description;         // GIO's of its guess, such as "PDF document"
  bool text = false;               // every type is text (plain text or a kind of it)
};

// Names GIO's MIME directories before anything else asks GIO about types, leaving out each
// directory that holds a database file that is not one (see mime_files.h); every function here
// does it first. Thread-safe.
void UseMimeDatabase();

// Reads GIO's MIME database, which its first content-type call does (about 1 ms), so that a
// thread doing the set-up bears that cost rather than the judgement.
void LoadContentTypes();

// The types that `name` promises, or nothing when it promises nothing that content could confirm:
// no extension or one that no type claims (application/octet-stream), our own encrypted files
// (random by design), a binary type that the MIME database cannot recognise by content (a
// PKCS#12 bundle, a raw disk image: what they hold may look like anything, random bytes
// included), or several types of which one is neither text nor of a format whose structure is
// checked (*.pm: Perl or PageMaker). Only the name is looked at, never a file. Thread-safe (GIO
// serialises its MIME database).
std::optional<PromisedType> TypeFromName(const std::string& name);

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

// The description with an English article where one belongs: "a PDF document", "an SVG image",
// "an electronic book document", but "object code" and "MP3 audio" without one.
std::string WithArticle(const std::string& description);

}  // namespace torvek
