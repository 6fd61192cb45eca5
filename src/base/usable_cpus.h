// SPDX-License-Identifier: GPL-3.0-or-later
// How many CPUs the process may keep busy at once: those it may run on, fewer where a cgroup's CPU
// quota grants less time than that.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvek {

// What the count is made of, apart from where it comes from, so that a test can give its own.
struct CpuSources {
  // The affinity mask as sched_getaffinity gives it, a bit a CPU; empty when it could not be had.
  std::vector<unsigned long> affinity = {};
  // The directory of the process's cgroup in the cgroup v2 hierarchy, and the directory where that
  // hierarchy is mounted, which holds it; both empty without one. The quotas of the cgroup and of
  // every cgroup above it, up to and with the mount's own, bound the process.
  std::string cgroup = {};
  std::string cgroup_root = {};
};

// Where the process's cgroup v2 directory is (CpuSources::cgroup, cgroup_root), from the texts of
// /proc/self/cgroup and /proc/self/mountinfo; both empty when the process has none that the mounts
// reach (cgroup v1 alone, no cgroup2 mount, a cgroup outside the mounted part).
struct ProcSelfTexts {
  std::string_view cgroup;     // /proc/self/cgroup
  std::string_view mountinfo;  // /proc/self/mountinfo
};
struct CgroupPlace {
  std::string cgroup = {};
  std::string root = {};
};
CgroupPlace FindCgroup(const ProcSelfTexts& texts);

// The process's own sources: its affinity mask, and its cgroup as /proc/self tells it.
CpuSources ProcessCpuSources();

// The CPUs of the affinity mask (the CPUs online when it is empty), lowered to the tightest quota
// of the cgroup and those above it. A quota is a cgroup's cpu.max, "QUOTA PERIOD" in microseconds
// or "max PERIOD" for none; it lets the process keep QUOTA / PERIOD CPUs busy, rounded up, since a
// thread fewer would leave part of the quota unused. At least 1.
int UsableCpus(const CpuSources& sources);

// UsableCpus(ProcessCpuSources()), found at the first call and kept: the files it reads cost
// about 0.1 ms, which a pass over a few bytes should not pay each time.
int ProcessUsableCpus();

}  // namespace torvek
