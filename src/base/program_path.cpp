// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/program_path.h"

#include <sys/auxv.h>
#include <unistd.h>

#include <bit>
#include <climits>
#include <cstdlib>
#include <memory>

namespace torvek {

std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) return {path, static_cast<size_t>(length)};
  // The name given to execve: a search of PATH gives the whole name, a relative one is relative
  // to the directory the program started in, which neither program leaves.
  const auto* started_as = std::bit_cast<const char*>(::getauxval(AT_EXECFN));
  if (started_as == nullptr) return {};
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(started_as, nullptr),
                                                             &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace torvek
