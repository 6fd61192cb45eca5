// SPDX-License-Identifier: GPL-3.0-or-later
// Makes one chosen call of pwrite, fsync, rename, an unnamed open or a thread start fail, for tests
// of what a failed save or a poorer system leaves.
// The test program's own definitions of these functions stand in front of the C library's, so the
// code under test is the code the programs run; unarmed, they pass every call straight through.
#pragma once

namespace torvek::testing {

enum class Fault {
  kWrite,       // the nth pwrite fails with the error, writing nothing
  kShortWrite,  // the nth pwrite writes half of what it was given; the one after fails
  kFsync,       // the nth fsync fails with the error
  kRename,      // the nth call that puts a file in place (rename, renameat, linkat) fails
  // Every call of these kinds fails when nth is 0:
  kNoUnnamedFiles,  // the nth open of a file without a name (O_TMPFILE) fails, as on FUSE or vfat
  kThread,          // the nth thread cannot be started (pthread_create), as under a pids limit
  kAllocate,        // the nth fallocate fails: a full disk, or a file system without it
};

// Armed for the life of the object; calls are counted from its construction, 1 first. Up to four
// faults of different kinds may be armed at once.
class InjectedFault {
 public:
  InjectedFault(Fault fault, int nth, int error);
  ~InjectedFault();
  InjectedFault(const InjectedFault&) = delete;
  InjectedFault& operator=(const InjectedFault&) = delete;

  // Whether the chosen call came, so a case cannot pass by never reaching its fault.
  bool Fired() const;

 private:
  int slot_ = 0;
};

}  // namespace torvek::testing
