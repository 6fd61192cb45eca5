// SPDX-License-Identifier: GPL-3.0-or-later
#include "judge/rules/confinement.h"

#include <seccomp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/exception.h"

namespace torvek {
namespace {

using Filter = std::unique_ptr<void, decltype(&seccomp_release)>;

// Calls that touch nothing outside the process.
constexpr int kHarmless[] = {
    SCMP_SYS(brk),
    SCMP_SYS(mmap),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(mprotect),
    SCMP_SYS(madvise),
    SCMP_SYS(futex),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(clock_gettime),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(time),
    SCMP_SYS(getpid),
    SCMP_SYS(gettid),
    SCMP_SYS(getrandom),
    SCMP_SYS(sched_yield),
    SCMP_SYS(close),
    SCMP_SYS(lseek),
    SCMP_SYS(fcntl),
    // AddressSanitizer's runtime takes down its signal stack as the process ends.
    SCMP_SYS(sigaltstack),
    // GIO stats its database files every few seconds to see whether they changed.
    SCMP_SYS(fstat),
    SCMP_SYS(newfstatat),
    SCMP_SYS(statx),
    SCMP_SYS(stat),
    SCMP_SYS(lstat),
};

// Calls by which a library looks for a file that it can do without.
constexpr int kLookups[] = {
    SCMP_SYS(open),      SCMP_SYS(openat),     SCMP_SYS(openat2),  SCMP_SYS(access),
    SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(readlink), SCMP_SYS(readlinkat),
};

scmp_arg_cmp FirstArgumentIs(int value) {
  return {.arg = 0, .op = SCMP_CMP_EQ, .datum_a = static_cast<scmp_datum_t>(value), .datum_b = 0};
}

}  // namespace

std::string ConfineToInspection(std::span<const int> sockets) {
  const Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS), &seccomp_release);
  if (!filter) return "the system gives no seccomp filter";
  int error = 0;
  const auto add = [&](uint32_t action, int call, unsigned count, const scmp_arg_cmp* conditions) {
    // A call that this architecture does not have (stat on arm64) needs no rule.
    if (call < 0) return;
    const int added = seccomp_rule_add_array(filter.get(), action, call, count, conditions);
    if (added != 0 && error == 0) error = -added;
  };
  for (const int call : kHarmless) add(SCMP_ACT_ALLOW, call, 0, nullptr);
  for (const int call : kLookups) add(SCMP_ACT_ERRNO(EACCES), call, 0, nullptr);
  add(SCMP_ACT_ERRNO(ENOTTY), SCMP_SYS(ioctl), 0, nullptr);
  for (const int socket : sockets) {
    const scmp_arg_cmp on_socket = FirstArgumentIs(socket);
    add(SCMP_ACT_ALLOW, SCMP_SYS(read), 1, &on_socket);
    add(SCMP_ACT_ALLOW, SCMP_SYS(write), 1, &on_socket);
  }
  // abort() signals the process itself.
  const scmp_arg_cmp to_itself = FirstArgumentIs(::getpid());
  add(SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, &to_itself);
  if (error != 0) return Format("its seccomp filter cannot be made: %s", std::strerror(error));
  const int loaded = seccomp_load(filter.get());
  if (loaded != 0) {
    return Format("the system refuses its seccomp filter: %s", std::strerror(-loaded));
  }
  return {};
}

}  // namespace torvek
