// SPDX-License-Identifier: GPL-3.0-or-later
// Loading and unloading the SQLite library and looking up its entry points.
#include "lexicon/engine_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/exception.h"

namespace torvek {
namespace {

// Keeps one SQLite library open for the whole process and hands out its functions through a table
// of pointers. The first reference opens the library with dlopen, remembers the name that worked
// and fills the table by dlsym; later references only raise the count. The last release empties
// the table and closes the handle. Everything lives in one shared state object, which the query
// functions at the end read, so a caller takes a reference before it uses the table.
struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};

struct EngineLibraryState {
  std::unique_ptr<void, LibraryCloser> handle;
  std::string loaded_name;
  std::atomic<int32_t> count{0};
  SqliteApi api;
  std::string_view missing_entry_point;
  std::string_view missing_write_entry_point;
};

EngineLibraryState& State() {
  static EngineLibraryState state;
  return state;
}

template <typename Function>
void Bind(void* handle, const char* name, Function& slot, std::string_view& missing) {
  slot = reinterpret_cast<Function>(dlsym(handle, name));
  // An absent symbol leaves a null slot and does not stop the loading. Only the first absent name
  // is kept, and the view stays valid because the callers pass string literals.
  if (slot == nullptr && missing.empty()) missing = name;
}

void BindEntryPoints(EngineLibraryState& state) {
  void* handle = state.handle.get();
  SqliteApi& api = state.api;
  std::string_view& missing = state.missing_entry_point;
  Bind(handle, "sqlite3_open_v2", api.open_v2, missing);
  Bind(handle, "sqlite3_close", api.close, missing);
  Bind(handle, "sqlite3_exec", api.exec, missing);
  Bind(handle, "sqlite3_free", api.free, missing);
  Bind(handle, "sqlite3_prepare", api.prepare, missing);
  Bind(handle, "sqlite3_step", api.step, missing);
  Bind(handle, "sqlite3_reset", api.reset, missing);
  Bind(handle, "sqlite3_finalize", api.finalize, missing);
  Bind(handle, "sqlite3_column_decltype", api.column_decltype, missing);
  Bind(handle, "sqlite3_column_type", api.column_type, missing);
  Bind(handle, "sqlite3_column_int64", api.column_int64, missing);
  Bind(handle, "sqlite3_column_text", api.column_text, missing);
  Bind(handle, "sqlite3_column_blob", api.column_blob, missing);
  Bind(handle, "sqlite3_column_bytes", api.column_bytes, missing);
  Bind(handle, "sqlite3_errmsg", api.errmsg, missing);
  Bind(handle, "sqlite3_extended_errcode", api.extended_errcode, missing);
  Bind(handle, "sqlite3_limit", api.limit, missing);
  // Kept apart, so that a library without them still serves every reader.
  std::string_view& missing_write = state.missing_write_entry_point;
  Bind(handle, "sqlite3_bind_blob", api.bind_blob, missing_write);
  Bind(handle, "sqlite3_bind_text", api.bind_text, missing_write);
  Bind(handle, "sqlite3_bind_int64", api.bind_int64, missing_write);
  Bind(handle, "sqlite3_system_errno", api.system_errno, missing_write);
}

// Whether the loader's last failure was for want of a file descriptor: the process, or the
// system, has no descriptor to open the library's file with.
bool OutOfDescriptors() {
  // dlerror gives the latest failure and clears it, so this must run straight after the failed
  // dlopen, once for each failure. In glibc the text for EMFILE, "Too many open files", also
  // begins the one for ENFILE, "Too many open files in system", so one search finds both.
  const char* error = dlerror();
  return error != nullptr && std::strstr(error, std::strerror(EMFILE)) != nullptr;
}

void* OpenLibrary(const std::string& name, const EngineLibraryNames& names, std::string& opened,
                  bool& out_of_descriptors) {
  opened = name;
  void* handle = dlopen(name.c_str(), RTLD_LAZY);
  out_of_descriptors = handle == nullptr && OutOfDescriptors();
  // Only the default name has a fallback: when "libsqlite3.so" fails, "libsqlite3.so.0" is tried
  // and becomes the recorded name. With no descriptors left, a second attempt would only hide the
  // real cause.
  if (handle == nullptr && !out_of_descriptors && name == names.default_name) {
    opened = names.runtime_name;
    handle = dlopen(opened.c_str(), RTLD_LAZY);
    out_of_descriptors = handle == nullptr && OutOfDescriptors();
  }
  return handle;
}

}  // namespace

int32_t InitializeEngineLibrary(const std::string& library_name, const EngineLibraryNames& names) {
  EngineLibraryState& state = State();
  // This comes before the count is raised, so a refused call holds no reference. An empty name
  // accepts whichever library is open.
  if (!library_name.empty() && !state.loaded_name.empty() && library_name != state.loaded_name) {
    throw EInOutError(
        Format("SQLite interface already initialized from library %s.", state.loaded_name.c_str()));
  }
  const std::string name = library_name.empty() ? std::string(names.default_name) : library_name;
  const int32_t count = ++state.count;
  if (count != 1) return count;

  std::string opened;
  bool out_of_descriptors = false;
  void* handle = OpenLibrary(name, names, opened, out_of_descriptors);
  if (handle == nullptr) {
    // Takes back the reference counted above, so that the next call tries to load again instead of
    // returning 2 with nothing open.
    state.count = 0;
    // The installation is not to blame when no file at all could be opened.
    if (out_of_descriptors) {
      throw EInOutError(Format(
          "Can not load SQLite client library \"%s\": the process may open no more files (%s).",
          name.c_str(), std::strerror(EMFILE)));
    }
    throw EInOutError(Format("Can not load SQLite client library \"%s\". Check your installation.",
                             name.c_str()));
  }
  // The handle must be stored before binding, which reads it from the state.
  state.handle.reset(handle);
  state.loaded_name = opened;
  BindEntryPoints(state);
  return 1;
}

void ReleaseEngineLibrary() {
  EngineLibraryState& state = State();
  if (--state.count > 0) return;
  // The entry points go first, so that nothing can reach the library once it is closed.
  state.api = SqliteApi{};
  // Bind records a name only while this is empty, so a leftover would hide what the next library
  // lacks.
  state.missing_entry_point = {};
  state.missing_write_entry_point = {};
  state.handle.reset();
  state.loaded_name.clear();
  // A release with no reference held brings the count to -1 and also gets here; zero lets the next
  // call load.
  state.count = 0;
}

std::string LoadedLibraryName() { return State().loaded_name; }

int32_t EngineReferenceCount() { return State().count; }

// The reference outlives a release, but the pointers behind it do not: the last release replaces
// the table.
const SqliteApi& EngineApi() { return State().api; }

std::string_view MissingEngineEntryPoint() { return State().missing_entry_point; }

std::string_view MissingEngineWriteEntryPoint() { return State().missing_write_entry_point; }

}  // namespace torvek
