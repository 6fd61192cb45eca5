// SPDX-License-Identifier: GPL-3.0-or-later
// The one process-wide SQLite library: loaded at run time, reference-counted, with its entry
// points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lexicon/sqlite_api.h"

namespace torvek {

// The name asked for when a caller gives none, and the runtime name tried after it, because
// distributions ship the unversioned name only with their development packages.
struct EngineLibraryNames {
  std::string_view default_name;
  std::string_view runtime_name;
};
inline constexpr EngineLibraryNames kEngineLibraryNames{"libsqlite3.so", "libsqlite3.so.0"};

// Takes one reference and gives the count after the call; the first reference loads the library
// (LibraryName, or the default name when empty). Throws EInOutError when another library is already
// loaded or the load fails. Tests pass other names to reach the fallback.
int32_t InitializeEngineLibrary(const std::string& library_name,
                                const EngineLibraryNames& names = kEngineLibraryNames);
// Gives one reference back; the last one closes the library. Never fails.
void ReleaseEngineLibrary();

// The name handed to the loader for the open library; empty while none is loaded.
std::string LoadedLibraryName();
int32_t EngineReferenceCount();
// Entry points of the open library; all null while none is loaded.
const SqliteApi& EngineApi();
// The first entry point our layer calls that the open library lacks; empty when it has them all.
std::string_view MissingEngineEntryPoint();
// The same for the entry points that only writing a new lexicon calls.
std::string_view MissingEngineWriteEntryPoint();

// One reference held for the life of the object.
class EngineLibraryReference {
 public:
  EngineLibraryReference() { InitializeEngineLibrary(""); }
  ~EngineLibraryReference() { ReleaseEngineLibrary(); }
  EngineLibraryReference(const EngineLibraryReference&) = delete;
  EngineLibraryReference& operator=(const EngineLibraryReference&) = delete;
};

}  // namespace torvek
