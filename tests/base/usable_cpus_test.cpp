// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs the process may keep busy: the affinity mask, lowered by the cgroup quotas above it.
#include "base/usable_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace torvek {
namespace {

using testing::TempDir;

// A mask of the given CPUs, as wide as sched_getaffinity's of 2,048 CPUs.
std::vector<unsigned long> Mask(std::initializer_list<int> cpus) {
  // CPU n sits in word n / kBits at bit n % kBits. With 64-bit words the mask has 2048 / 64 = 32
  // of them, and CPU 65 is bit 1 of word 1.
  constexpr int kBits = 8 * sizeof(unsigned long);
  std::vector<unsigned long> mask(2048 / kBits, 0);
  // The one must be an unsigned long: a plain int could not be shifted as far as the upper bits of
  // a word.
  for (const int cpu : cpus) mask[static_cast<size_t>(cpu / kBits)] |= 1UL << (cpu % kBits);
  return mask;
}

TEST(UsableCpus, CountsTheCpusOfTheAffinityMaskWhereverTheyAre) {
  struct Case {
    std::vector<unsigned long> mask;
    int cpus;
  };
  const Case kCases[] = {
      {Mask({0}), 1},
      {Mask({0, 1}), 2},
      {Mask({5, 7}), 2},           // taskset -c 5,7
      {Mask({63, 64, 65}), 3},     // across a word
      {Mask({1500, 2047}), 2},     // beyond the 1,024 of a cpu_set_t
      {Mask({0, 2, 4, 6, 8}), 5},  // every other one, as with SMT siblings left out
  };
  for (const Case& c : kCases) {
    // Only the mask is given and the other sources keep their defaults, so the count expected is
    // the number of set bits, not the highest CPU: {1500, 2047} gives 2.
    EXPECT_EQ(UsableCpus({.affinity = c.mask}), c.cpus);
  }
  // Without a mask the CPUs online count.
  EXPECT_EQ(UsableCpus({}), static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)));
}

TEST(UsableCpus, TheTightestQuotaOfTheCgroupAndThoseAboveItRoundedUp) {
  struct Case {
    const char* name;
    std::vector<std::string> quotas;  // cpu.max of the mount's cgroup, then each one further down;
                                      // "" for no file
    int affinity;
    int cpus;
  };
  // A quota is the time allowed, then the period it is allowed in, and their quotient counts as
  // CPUs: 150000 / 100000 is 1.5 and rounds up to 2, 300000 / 50000 is 6. The result is the
  // smallest of these quotients and the affinity.
  const Case kCases[] = {
      {"no quota anywhere", {"", "max 100000", "max 100000"}, 8, 8},
      {"two CPUs' worth", {"", "", "200000 100000"}, 8, 2},
      {"a part of a CPU rounds up", {"", "", "150000 100000"}, 8, 2},
      {"less than one CPU is one", {"", "", "5000 100000"}, 8, 1},
      {"the other period", {"", "", "300000 50000"}, 16, 6},
      {"the affinity is lower", {"", "", "800000 100000"}, 2, 2},
      {"a parent's quota holds below it", {"", "300000 100000", "max 100000"}, 8, 3},
      {"the lower of two", {"", "300000 100000", "100000 100000"}, 8, 1},
      {"the mount's own (a namespace's root)", {"400000 100000", "", ""}, 8, 4},
      {"a text that is no quota is none", {"", "", "lots 100000"}, 8, 8},
      {"a zero period is none", {"", "", "100000 0"}, 8, 8},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    std::filesystem::path directory = dir.Path();
    // Builds the nested directories from the mount downwards. After the loop the path names the
    // deepest one, which is then given as the process's own cgroup.
    for (size_t level = 0; level < c.quotas.size(); ++level) {
      if (level > 0) directory /= "level" + std::to_string(level);
      std::filesystem::create_directories(directory);
      // An empty text leaves the directory without a cpu.max, which is a different case from a
      // file that says "max".
      if (!c.quotas[level].empty()) {
        // The name is made relative to the temporary directory again, such as
        // "level1/level2/cpu.max" for the last of three levels.
        dir.WriteFile((directory / "cpu.max").lexically_relative(dir.Path()).string(),
                      c.quotas[level] + "\n");
      }
    }
    // One word is enough, as no case has more than 16 CPUs; an affinity of 8 sets the bits 0xff.
    std::vector<unsigned long> mask(1, 0);
    for (int cpu = 0; cpu < c.affinity; ++cpu) mask[0] |= 1UL << cpu;
    EXPECT_EQ(
        UsableCpus(
            {.affinity = mask, .cgroup = directory.string(), .cgroup_root = dir.Path().string()}),
        c.cpus);
  }
}

TEST(UsableCpus, AQuotaAboveTheMountIsNotRead) {
  // The directory above the mount is no cgroup of this hierarchy: its cpu.max is nobody's.
  const TempDir dir;
  // A quota of one CPU, so reading it would turn the expected 4 into 1. Neither directory below it
  // has a cpu.max of its own.
  dir.WriteFile("cpu.max", "100000 100000\n");
  std::filesystem::create_directories(dir.Path() / "mount" / "service");
  const CpuSources sources{.affinity = Mask({0, 1, 2, 3}),
                           .cgroup = dir / "mount/service",
                           .cgroup_root = dir / "mount"};
  EXPECT_EQ(UsableCpus(sources), 4);
}

TEST(UsableCpus, TheCgroupDirectoryFromProcSelf) {
  // In each line the fourth field is the part of the file system that is mounted, the fifth the
  // mount point, and the type follows the dash. The sysfs line comes first, so the search has to
  // go past a mount of another type.
  const std::string kMounts =
      "22 28 0:20 / /sys rw,nosuid - sysfs sysfs rw\n"
      "30 22 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
  struct Case {
    const char* name;
    std::string cgroup;
    std::string mountinfo;
    CgroupPlace place;
  };
  // The mounted part is taken off the front of the cgroup's path and the rest is put after the
  // mount point: /box/inner under a mount of /box leaves /inner. It must match whole path
  // components, so /boxes is not inside /box. Where no place can be told, both paths are expected
  // empty.
  const Case kCases[] = {
      {"a service's",
       "0::/system.slice/build.service\n",
       kMounts,
       {"/sys/fs/cgroup/system.slice/build.service", "/sys/fs/cgroup"}},
      {"a namespace's root", "0::/\n", kMounts, {"/sys/fs/cgroup", "/sys/fs/cgroup"}},
      {"hybrid: the v1 lines are passed over",
       "12:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice\n0::/user.slice\n",
       "40 30 0:35 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
       "41 30 0:36 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n",
       {"/sys/fs/cgroup/unified/user.slice", "/sys/fs/cgroup/unified"}},
      {"a mount of part of the tree, its point written with an escaped space",
       "0::/box/inner\n",
       "50 1 0:40 /box /mnt/my\\040groups rw - cgroup2 none rw\n",
       {"/mnt/my groups/inner", "/mnt/my groups"}},
      {"optional fields before the dash",
       "0::/a\n",
       "30 22 0:26 / /cg rw shared:9 master:2 - cgroup2 cgroup2 rw\n",
       {"/cg/a", "/cg"}},
      {"cgroup v1 only", "4:memory:/x\n1:cpu:/\n", kMounts, {}},
      {"no cgroup2 mount", "0::/a\n", "22 28 0:20 / /sys rw - sysfs sysfs rw\n", {}},
      {"outside the namespace", "0::/../../other\n", kMounts, {}},
      {"outside the mounted part",
       "0::/elsewhere\n",
       "50 1 0:40 /box /mnt/box rw - cgroup2 none rw\n",
       {}},
      {"a name that only begins like the mounted part",
       "0::/boxes\n",
       "50 1 0:40 /box /mnt/box rw - cgroup2 none rw\n",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const CgroupPlace place = FindCgroup({.cgroup = c.cgroup, .mountinfo = c.mountinfo});
    EXPECT_EQ(place.cgroup, c.place.cgroup);
    EXPECT_EQ(place.root, c.place.root);
  }
}

TEST(UsableCpus, TheProcessCountsItsOwnAffinity) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // The call fails if the kernel's mask is wider than a cpu_set_t, and the counts below would then
  // have nothing to be compared with.
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  const CpuSources sources = ProcessCpuSources();
  // With the affinity alone the count is exact. With all sources, a quota on the machine that runs
  // the test may lower it, so only the bounds can be checked.
  EXPECT_EQ(UsableCpus({.affinity = sources.affinity}), CPU_COUNT(&mask));
  EXPECT_LE(UsableCpus(sources), CPU_COUNT(&mask));
  EXPECT_GE(UsableCpus(sources), 1);
}

}  // namespace
}  // namespace torvek
