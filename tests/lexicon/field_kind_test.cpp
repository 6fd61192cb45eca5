// SPDX-License-Identifier: GPL-3.0-or-later
// Which declared types and storage classes give a kind that can be read as a blob.
#include "lexicon/field_kind.h"

#include <gtest/gtest.h>

#include <optional>

#include "lexicon/sqlite_api.h"

namespace torvek {
namespace {

// Checks the two ways to a FieldKind: from a column's declared type, matched by its beginning, and
// from the storage class of a value when the column has no type. An unknown declared type gives
// nullopt rather than a default kind.
TEST(FieldKind, DeclaredTypeIsMatchedByItsBeginningIgnoringCase) {
  struct Case {
    const char* declared;
    std::optional<FieldKind> kind;
  };
  // Where one beginning contains another, the longer decides: DATETIME also begins with DATE, and
  // timestamp with TIME, yet both give kDateTime. BLO is too short to match, and the space before
  // BLOB is not skipped.
  const Case cases[] = {
      {"BLOB", FieldKind::kBlob},
      {"blob(4096)", FieldKind::kBlob},
      {"Text", FieldKind::kMemo},
      {"CLOB", FieldKind::kMemo},
      {"nclob", FieldKind::kWideMemo},
      {"INTEGER", FieldKind::kInteger},
      {"int", FieldKind::kInteger},
      {"VARCHAR(20)", FieldKind::kString},
      {"character", FieldKind::kString},
      {"DATE", FieldKind::kDate},
      {"DATETIME", FieldKind::kDateTime},
      {"TIME", FieldKind::kTime},
      {"timestamp", FieldKind::kDateTime},
      {"BINARY(16)", FieldKind::kBytes},
      {"DOUBLE PRECISION", FieldKind::kFloat},
      {"", std::nullopt},
      {"JSON", std::nullopt},
      {"BLO", std::nullopt},
      {" BLOB", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldKindOfTypeName(c.declared), c.kind) << c.declared;
  }
}

TEST(FieldKind, OnlyBlobValuesOfUntypedColumnsReadAsBlobs) {
  EXPECT_TRUE(IsBlobKind(FieldKindOfStorageClass(SQLITE_BLOB)));
  for (const int storage_class : {SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_NULL}) {
    EXPECT_FALSE(IsBlobKind(FieldKindOfStorageClass(storage_class))) << storage_class;
  }
}

}  // namespace
}  // namespace torvek
