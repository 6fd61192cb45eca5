// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/output_place.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <vector>

namespace torvek {

FileIdentity IdentityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

bool ThroughDescriptorLink(const std::string& path) {
  std::deque<std::string> pending;  // the components still to follow, the next first
  const auto put_first = [&pending](const std::string& text) {
    std::vector<std::string> parts;
    for (size_t at = 0; at <= text.size();) {
      const size_t end = std::min(text.find('/', at), text.size());
      if (end > at) parts.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  std::string resolved;
  if (!path.starts_with('/')) {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) == nullptr) return false;
    resolved = here;
  }
  put_first(path);
  for (int links = 0; !pending.empty();) {
    const std::string part = pending.front();
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      resolved.resize(std::min(resolved.size(), resolved.rfind('/')));
      continue;
    }
    std::string next = resolved;
    next.append("/").append(part);
    struct stat info {};
    if (::lstat(next.c_str(), &info) != 0) return false;
    if (!S_ISLNK(info.st_mode)) {
      resolved = next;
      continue;
    }
    struct statfs fs {};
    if (resolved.ends_with("/fd") && ::statfs(resolved.c_str(), &fs) == 0 &&
        static_cast<unsigned long>(fs.f_type) == PROC_SUPER_MAGIC) {
      return true;
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(next.c_str(), target, sizeof target - 1);
    if (length <= 0 || ++links > 40) return false;
    const std::string text(target, static_cast<size_t>(length));
    if (text.starts_with('/')) resolved.clear();
    put_first(text);
  }
  return false;
}

bool OutputPlace::Same(const OutputPlace& other) const {
  if (file && other.file) return *file == *other.file;
  return !file && !other.file && directory && directory == other.directory && name == other.name;
}

OutputPlace PlaceOfName(const std::string& path) {
  OutputPlace place;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    place.file = IdentityOf(info);
    return place;
  }
  const size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  place.name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (::stat(directory.c_str(), &info) == 0) place.directory = IdentityOf(info);
  return place;
}

OutputPlace PlaceOfDescriptor(int fd) {
  OutputPlace place;
  struct stat info {};
  if (::fstat(fd, &info) == 0) place.file = IdentityOf(info);
  return place;
}

}  // namespace torvek
