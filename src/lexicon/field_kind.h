// SPDX-License-Identifier: GPL-3.0-or-later
// The kind of a result column, which decides the forms its value can be read in.
#pragma once

#include <optional>
#include <string_view>

namespace torvek {

enum class FieldKind {
  kInteger,
  kFloat,
  kNumeric,
  kCurrency,
  kDate,
  kTime,
  kDateTime,
  kBoolean,
  kString,
  kBytes,
  kBlob,      // bytes exactly as stored
  kMemo,      // text as UTF-8
  kWideMemo,  // text as UTF-16 in machine order
};

// The kind of the longest known type name that begins the declared type, ignoring case; none for an
// empty or unknown declared type.
std::optional<FieldKind> FieldKindOfTypeName(std::string_view declared_type);
// The kind an untyped column takes from the storage class of its value.
FieldKind FieldKindOfStorageClass(int storage_class);
// Only these kinds can be read as a blob.
bool IsBlobKind(FieldKind kind);

}  // namespace torvek
