// SPDX-License-Identifier: GPL-3.0-or-later
// The CPUs the process may keep busy, from its affinity mask and its cgroup's CPU quota.
#include "base/usable_cpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace torvek {
namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// mountinfo writes a space, a tab, a line feed and a backslash in a path as \040, \011, \012 and
// \134.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const size_t end = std::min(line.find(' '), line.size());
    fields.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return fields;
}

// Calls take(line) for every line of text.
template <class Take>
void EachLine(std::string_view text, const Take& take) {
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    take(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

// The CPUs that a cpu.max text allows, or 0 for no limit (or a text that is not one).
int QuotaCpus(const std::string& text) {
  std::istringstream in(text);
  std::string quota;
  int64_t period = 0;
  if (!(in >> quota >> period) || period <= 0 || quota == "max") return 0;
  int64_t microseconds = 0;
  std::istringstream number(quota);
  if (!(number >> microseconds) || microseconds <= 0) return 0;
  const int64_t cpus = (microseconds + period - 1) / period;
  return static_cast<int>(std::min<int64_t>(cpus, INT32_MAX));
}

}  // namespace

CgroupPlace FindCgroup(const ProcSelfTexts& texts) {
  // cgroup v2 is the line of hierarchy 0, with no controllers named: "0::/the/path".
  std::string path;
  bool found = false;
  EachLine(texts.cgroup, [&](std::string_view line) {
    if (!found && line.starts_with("0::")) {
      path = std::string(line.substr(3));
      found = true;
    }
  });
  // A cgroup outside the namespace's view is shown with "/.." and has no directory here.
  if (!found || !path.starts_with('/') || path.find("/..") != std::string::npos) return {};
  CgroupPlace place;
  EachLine(texts.mountinfo, [&](std::string_view line) {
    if (!place.cgroup.empty()) return;
    // ID PARENT MAJOR:MINOR ROOT MOUNT_POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER_OPTIONS
    const std::vector<std::string_view> fields = Fields(line);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || std::next(dash) == fields.end() ||
        *std::next(dash) != "cgroup2") {
      return;
    }
    const std::string root = Unescaped(fields[3]);
    const std::string mount_point = Unescaped(fields[4]);
    // The mount shows the hierarchy from ROOT down: the cgroup must lie there.
    std::string below;
    if (root == "/") {
      below = path;
    } else if (path == root || path.starts_with(root + "/")) {
      below = path.substr(root.size());
    } else {
      return;
    }
    const std::filesystem::path directory =
        std::filesystem::path(mount_point) / std::filesystem::path(below).relative_path();
    place.cgroup = directory.lexically_normal().string();
    place.root = std::filesystem::path(mount_point).lexically_normal().string();
    while (place.cgroup.size() > 1 && place.cgroup.ends_with('/')) place.cgroup.pop_back();
    while (place.root.size() > 1 && place.root.ends_with('/')) place.root.pop_back();
  });
  return place;
}

CpuSources ProcessCpuSources() {
  CpuSources sources;
  // The mask outgrows a cpu_set_t beyond 1,024 CPUs: the call then fails with EINVAL.
  for (size_t cpus = 1024; cpus <= (size_t{1} << 20); cpus *= 2) {
    std::vector<unsigned long> mask(cpus / (8 * sizeof(unsigned long)), 0);
    const size_t bytes = mask.size() * sizeof(unsigned long);
    if (::sched_getaffinity(0, bytes, reinterpret_cast<cpu_set_t*>(mask.data())) == 0) {
      sources.affinity = std::move(mask);
      break;
    }
    if (errno != EINVAL) break;
  }
  const std::string cgroup = ReadSmallFile("/proc/self/cgroup");
  const std::string mountinfo = ReadSmallFile("/proc/self/mountinfo");
  const CgroupPlace place = FindCgroup({.cgroup = cgroup, .mountinfo = mountinfo});
  sources.cgroup = place.cgroup;
  sources.cgroup_root = place.root;
  return sources;
}

int UsableCpus(const CpuSources& sources) {
  int cpus = 0;
  for (const unsigned long word : sources.affinity) cpus += std::popcount(word);
  if (cpus == 0) cpus = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
  if (sources.cgroup.empty() || sources.cgroup_root.empty()) return cpus;
  // From the process's cgroup up to the mount's: each quota holds for everything below it. A
  // cgroup that is not below the mount's directory has only its own read.
  const std::filesystem::path root = sources.cgroup_root;
  const std::string below = std::filesystem::path(sources.cgroup).lexically_relative(root).string();
  const bool inside = !below.empty() && !below.starts_with("..");
  for (std::filesystem::path directory = sources.cgroup;; directory = directory.parent_path()) {
    const int quota = QuotaCpus(ReadSmallFile((directory / "cpu.max").string()));
    if (quota > 0) cpus = std::min(cpus, quota);
    if (!inside || directory == root || directory.parent_path() == directory) break;
  }
  return std::max(1, cpus);
}

int ProcessUsableCpus() {
  static const int cpus = UsableCpus(ProcessCpuSources());
  return cpus;
}

}  // namespace torvek
