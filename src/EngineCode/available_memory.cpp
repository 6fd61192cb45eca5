// SPDX-License-Identifier: GPL-3.0-or-later
// Reading MemAvailable from /proc/meminfo.
#include "EngineCode/available_memory.h"

#include <cstdio>
#include <cstring>

namespace torvek {

// Scans the kernel's table line by line up to the first matching entry and converts it to bytes; a
// failed open and an absent entry both end in -1.
int64_t AvailableMemory() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (meminfo == nullptr) return -1;
  int64_t available = -1;
  char line[256];
  while (std::fgets(line, sizeof line, meminfo) != nullptr) {
    long long kibibytes = 0;
    // Other entries fail on the literal prefix before any number is stored, so they never give 1.
    if (std::sscanf(line, "MemAvailable: %lld kB", &kibibytes) == 1) {
      // For example, 2048 kB becomes 2097152 bytes.
      available = static_cast<int64_t>(kibibytes) * 1024;
      break;
    }
  }
  std::fclose(meminfo);
  return available;
}

}  // namespace torvek
