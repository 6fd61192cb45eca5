// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-ins for pwrite, fsync and rename, and the one fault they may be armed with.
#include "write_faults.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace torvek::testing {
namespace {

struct Plan {
  bool armed = false;
  Fault fault = Fault::kWrite;
  int nth = 0;
  int error = 0;
  int calls = 0;
  bool fired = false;
};
Plan plans[4];

template <class Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

enum class Outcome { kPass, kShort, kFail };

// Counts a call of the kind (kWrite, kFsync, ...) against the plan armed for it and says what
// becomes of it; errno is set for a failure.
Outcome Decide(Fault call) {
  for (Plan& plan : plans) {
    if (!plan.armed) continue;
    const bool short_writes = plan.fault == Fault::kShortWrite;
    if (call != (short_writes ? Fault::kWrite : plan.fault)) continue;
    if (plan.nth == 0) {
      plan.fired = true;
      errno = plan.error;
      return Outcome::kFail;
    }
    const int n = ++plan.calls;
    if (n == plan.nth) {
      plan.fired = true;
      if (short_writes) return Outcome::kShort;
    } else if (!short_writes || n < plan.nth) {
      return Outcome::kPass;  // after a short write the disk stays full
    }
    errno = plan.error;
    return Outcome::kFail;
  }
  return Outcome::kPass;
}

}  // namespace

InjectedFault::InjectedFault(Fault fault, int nth, int error) {
  for (size_t i = 0; i < std::size(plans); ++i) {
    if (plans[i].armed) continue;
    plans[i] = Plan{true, fault, nth, error, 0, false};
    slot_ = static_cast<int>(i);
    return;
  }
  std::abort();
}

InjectedFault::~InjectedFault() { plans[slot_].armed = false; }

bool InjectedFault::Fired() const { return plans[slot_].fired; }

}  // namespace torvek::testing

using torvek::testing::Fault;

extern "C" ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static const Fn next = torvek::testing::Next<Fn>("pwrite");
  switch (torvek::testing::Decide(Fault::kWrite)) {
    case torvek::testing::Outcome::kFail:
      return -1;
    case torvek::testing::Outcome::kShort:
      return next(fd, data, size > 1 ? size / 2 : size, offset);
    case torvek::testing::Outcome::kPass:
      break;
  }
  return next(fd, data, size, offset);
}

extern "C" int fsync(int fd) {
  using Fn = int (*)(int);
  static const Fn next = torvek::testing::Next<Fn>("fsync");
  if (torvek::testing::Decide(Fault::kFsync) == torvek::testing::Outcome::kFail) return -1;
  return next(fd);
}

// Every call that puts a finished file in place counts as a rename: rename and renameat, and the
// link that gives an unnamed file its name.
extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  using Fn = int (*)(int, const char*, int, const char*);
  static const Fn next = torvek::testing::Next<Fn>("renameat");
  if (torvek::testing::Decide(Fault::kRename) == torvek::testing::Outcome::kFail) return -1;
  return next(from_dir, from, to_dir, to);
}

extern "C" int renameat2(int from_dir, const char* from, int to_dir, const char* to,
                         unsigned int flags) noexcept {
  using Fn = int (*)(int, const char*, int, const char*, unsigned int);
  static const Fn next = torvek::testing::Next<Fn>("renameat2");
  if (torvek::testing::Decide(Fault::kRename) == torvek::testing::Outcome::kFail) return -1;
  return next(from_dir, from, to_dir, to, flags);
}

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to,
                      int flags) noexcept {
  using Fn = int (*)(int, const char*, int, const char*, int);
  static const Fn next = torvek::testing::Next<Fn>("linkat");
  if (torvek::testing::Decide(Fault::kRename) == torvek::testing::Outcome::kFail) return -1;
  return next(from_dir, from, to_dir, to, flags);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  using Fn = int (*)(const char*, const char*);
  static const Fn next = torvek::testing::Next<Fn>("rename");
  if (torvek::testing::Decide(Fault::kRename) == torvek::testing::Outcome::kFail) return -1;
  return next(from, to);
}

// Opens without a name fail as where the file system has none; every other open passes through.
extern "C" int openat(int directory, const char* path, int flags, ...) {
  using Fn = int (*)(int, const char*, int, ...);
  static const Fn next = torvek::testing::Next<Fn>("openat");
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE &&
      torvek::testing::Decide(Fault::kNoUnnamedFiles) == torvek::testing::Outcome::kFail) {
    return -1;
  }
  return next(directory, path, flags, mode);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) noexcept {
  using Fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Fn next = torvek::testing::Next<Fn>("pthread_create");
  if (torvek::testing::Decide(Fault::kThread) == torvek::testing::Outcome::kFail) {
    return errno;  // pthread_create reports its error as its result
  }
  return next(thread, attributes, start, argument);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  using Fn = int (*)(int, int, off_t, off_t);
  static const Fn next = torvek::testing::Next<Fn>("fallocate");
  if (torvek::testing::Decide(Fault::kAllocate) == torvek::testing::Outcome::kFail) return -1;
  return next(fd, mode, offset, length);
}
