// SPDX-License-Identifier: GPL-3.0-or-later
// Peak resident memory of one RunPasses over a source of the given MiB, against the source size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"

namespace {

// Reads the kernel's high-water mark of resident memory in KiB, which does not fall when memory is
// freed; -1 if the line is not found.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtol skips the blanks after the six-character label and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const int tables = argc > 2 ? std::atoi(argv[2]) : 12;
  const torvek::ByteBuffer key = torvek::fixtures::PermutationKey(tables, 3);
  // Taken once the key exists, so the key's own memory stays out of the growth.
  const long before = PeakKib();
  torvek::ByteBuffer buffer;
  buffer.SetSize(mib << 20);
  std::memset(buffer.Data(), 0x5A, static_cast<size_t>(mib << 20));
  torvek::RunPasses(buffer, key, 1, 2, true, nullptr);
  // The same start indices undo the first run, and the peak covers both directions.
  torvek::RunPasses(buffer, key, 1, 2, false, nullptr);
  const long peak = PeakKib();
  // A growth of 1.000 is the source alone: 256 MiB is 262144 KiB.
  std::printf(
      "source %lld MiB, key %d tables: peak %.1f MiB, %.1f MiB before the source, "
      "growth %.3f x the source\n",
      static_cast<long long>(mib), tables, peak / 1024.0, before / 1024.0,
      static_cast<double>(peak - before) / static_cast<double>(mib << 10));
  return buffer.Data()[0] == 0x5A ? 0 : 1;
}
