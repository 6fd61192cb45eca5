// SPDX-License-Identifier: GPL-3.0-or-later
// Arms one injected fault in a program that a test starts with this library preloaded, from the
// environment: TORVEK_INJECT_FAULT=KIND:NTH:ERRNO, KIND one of write, short-write, fsync, rename.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "write_faults.h"

namespace {

__attribute__((constructor)) void ArmFromEnvironment() {
  const char* setting = std::getenv("TORVEK_INJECT_FAULT");
  if (setting == nullptr) return;
  char kind[16] = {};
  int nth = 0;
  int error = 0;
  if (std::sscanf(setting, "%15[a-z-]:%d:%d", kind, &nth, &error) != 3) std::abort();
  using torvek::testing::Fault;
  Fault fault = Fault::kWrite;
  if (std::strcmp(kind, "short-write") == 0) {
    fault = Fault::kShortWrite;
  } else if (std::strcmp(kind, "fsync") == 0) {
    fault = Fault::kFsync;
  } else if (std::strcmp(kind, "rename") == 0) {
    fault = Fault::kRename;
  } else if (std::strcmp(kind, "write") != 0) {
    std::abort();
  }
  // Armed for the whole life of the program.
  static const torvek::testing::InjectedFault armed(fault, nth, error);
}

}  // namespace
