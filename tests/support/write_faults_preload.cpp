// SPDX-License-Identifier: GPL-3.0-or-later
// Arms injected faults in a program that a test starts with this library preloaded, from the
// environment: TORVEK_INJECT_FAULT=KIND:NTH:ERRNO[,KIND:NTH:ERRNO...], KIND one of write,
// short-write, fsync, rename, no-tmpfile, thread, allocate; NTH 0 fails every call of the kind.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "write_faults.h"

namespace {

torvek::testing::Fault KindNamed(const char* kind) {
  using torvek::testing::Fault;
  struct Name {
    const char* name;
    Fault fault;
  };
  static constexpr Name kNames[] = {
      {"write", Fault::kWrite},
      {"short-write", Fault::kShortWrite},
      {"fsync", Fault::kFsync},
      {"rename", Fault::kRename},
      {"no-tmpfile", Fault::kNoUnnamedFiles},
      {"thread", Fault::kThread},
      {"allocate", Fault::kAllocate},
  };
  for (const Name& name : kNames) {
    if (std::strcmp(kind, name.name) == 0) return name.fault;
  }
  std::abort();
}

__attribute__((constructor)) void ArmFromEnvironment() {
  const char* setting = std::getenv("TORVEK_INJECT_FAULT");
  if (setting == nullptr) return;
  // Armed for the whole life of the program.
  static std::vector<std::unique_ptr<torvek::testing::InjectedFault>> armed;
  for (const char* at = setting; *at != '\0';) {
    char kind[16] = {};
    int nth = 0;
    int error = 0;
    int used = 0;
    if (std::sscanf(at, "%15[a-z-]:%d:%d%n", kind, &nth, &error, &used) != 3) std::abort();
    armed.push_back(std::make_unique<torvek::testing::InjectedFault>(KindNamed(kind), nth, error));
    at += used;
    if (*at == ',') ++at;
  }
}

}  // namespace
