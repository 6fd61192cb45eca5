// SPDX-License-Identifier: GPL-3.0-or-later
// Reading MemAvailable from /proc/meminfo, and the process's limits and use.
#include "EngineCode/available_memory.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cipher/pass_engine.h"

namespace torvek {

namespace {

// A field of a /proc file that gives it in kB.
struct ProcField {
  const char* path;
  const char* name;
};

// The field's value in bytes; -1 when it is not there.
int64_t KibibyteField(ProcField field) {
  std::FILE* file = std::fopen(field.path, "re");
  if (file == nullptr) return -1;
  int64_t value = -1;
  char line[256];
  const size_t length = std::strlen(field.name);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    long long kibibytes = 0;
    if (std::strncmp(line, field.name, length) == 0 &&
        std::sscanf(line + length, ": %lld kB", &kibibytes) == 1) {
      value = static_cast<int64_t>(kibibytes) * 1024;
      break;
    }
  }
  std::fclose(file);
  return value;
}

// What a limit leaves beyond the use; -1 without a limit.
int64_t Room(int resource, const char* use_field) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  const int64_t used = KibibyteField({"/proc/self/status", use_field});
  const auto cap = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
  return std::max<int64_t>(0, cap - std::max<int64_t>(used, 0));
}

int64_t Smaller(int64_t a, int64_t b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

}  // namespace

int64_t SystemAvailableMemory() { return KibibyteField({"/proc/meminfo", "MemAvailable"}); }

int64_t RoomUnderLimits() {
  return Smaller(Room(RLIMIT_AS, "VmSize"), Room(RLIMIT_DATA, "VmData"));
}

int64_t RunOverhead() {
  // A thread's stack reserves 8 MiB; the passes start one for each CPU the process may use, as
  // many as their own count says. The rest (three stream buffers of 16 MiB, the key, GLib's
  // workers) fits in 128 MiB.
  constexpr int64_t kStack = int64_t{8} << 20;
  constexpr int64_t kRest = int64_t{128} << 20;
  const int64_t threads = EngineOptions{}.ThreadCount();
  return kRest + threads * kStack;
}

}  // namespace torvek
