// SPDX-License-Identifier: GPL-3.0-or-later
// Field kinds from declared type names and storage classes.
#include "lexicon/field_kind.h"

#include <array>
#include <utility>

#include "lexicon/sqlite_api.h"

namespace torvek {
namespace {

// Gives a result column its kind, from its declared type where a known name begins it, or from the
// storage class of a value. The table is searched in full by a case-blind prefix match, so its
// names must be in capitals while their order has no effect on the result. Lengths and other
// suffixes are ignored: varchar(20) matches VARCHAR.
constexpr std::array<std::pair<std::string_view, FieldKind>, 30> kTypeNames{{
    {"INTEGER", FieldKind::kInteger},    {"INT", FieldKind::kInteger},
    {"BIGINT", FieldKind::kInteger},     {"SMALLINT", FieldKind::kInteger},
    {"TINYINT", FieldKind::kInteger},    {"MEDIUMINT", FieldKind::kInteger},
    {"REAL", FieldKind::kFloat},         {"FLOAT", FieldKind::kFloat},
    {"DOUBLE", FieldKind::kFloat},       {"NUMERIC", FieldKind::kNumeric},
    {"DECIMAL", FieldKind::kNumeric},    {"CURRENCY", FieldKind::kCurrency},
    {"MONEY", FieldKind::kCurrency},     {"DATE", FieldKind::kDate},
    {"TIME", FieldKind::kTime},          {"DATETIME", FieldKind::kDateTime},
    {"TIMESTAMP", FieldKind::kDateTime}, {"BOOLEAN", FieldKind::kBoolean},
    {"BOOL", FieldKind::kBoolean},       {"CHAR", FieldKind::kString},
    {"VARCHAR", FieldKind::kString},     {"VARYING CHARACTER", FieldKind::kString},
    {"NCHAR", FieldKind::kString},       {"NVARCHAR", FieldKind::kString},
    {"BINARY", FieldKind::kBytes},       {"VARBINARY", FieldKind::kBytes},
    {"BLOB", FieldKind::kBlob},          {"TEXT", FieldKind::kMemo},
    {"CLOB", FieldKind::kMemo},          {"NCLOB", FieldKind::kWideMemo},
}};

// Locale plays no part: 'b' (0x62) becomes 'B' (0x42), and bytes outside a-z pass unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

bool BeginsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<FieldKind> FieldKindOfTypeName(std::string_view declared_type) {
  // The longest name decides, so that DATETIME is not taken for DATE nor TIMESTAMP for TIME.
  std::optional<FieldKind> kind;
  size_t matched = 0;
  for (const auto& [name, name_kind] : kTypeNames) {
    // For "timestamp", TIME matches first with length 4, then TIMESTAMP replaces it with 9; for
    // "integer", the later INT is too short to win. An empty declared type matches no name, so
    // kind stays unset.
    if (name.size() > matched && BeginsWithIgnoringCase(declared_type, name)) {
      kind = name_kind;
      matched = name.size();
    }
  }
  return kind;
}

FieldKind FieldKindOfStorageClass(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER:
      return FieldKind::kInteger;
    case SQLITE_FLOAT:
      return FieldKind::kFloat;
    case SQLITE_BLOB:
      return FieldKind::kBlob;
    default:
      // Text and NULL alike read as text, which is not a blob kind.
      return FieldKind::kString;
  }
}

// kBytes is left out, so a column declared BINARY or VARBINARY does not count as a blob, though
// one declared BLOB does.
bool IsBlobKind(FieldKind kind) {
  return kind == FieldKind::kBlob || kind == FieldKind::kMemo || kind == FieldKind::kWideMemo;
}

}  // namespace torvek
