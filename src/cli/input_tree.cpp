// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/input_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/encrypted_name.h"
#include "base/exception.h"
#include "base/file_descriptor.h"
#include "base/file_error.h"

namespace torvek::cli {
namespace {

class Walk {
 public:
  Walk(CipherDirection direction, InputTree& tree) : direction_(direction), tree_(tree) {}

  // The directory open as `directory`, named `path`.
  void Directory(const FileDescriptor& directory, const std::string& path) {
    std::vector<std::string> names;
    // The listing reads through a descriptor of its own, which closedir closes.
    const int listing = ::dup(directory.Get());
    DIR* stream = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (stream == nullptr) {
      const int error = errno;
      if (listing >= 0) ::close(listing);
      Failed(path, error);
      return;
    }
    errno = 0;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    const int error = errno;
    ::closedir(stream);
    if (error != 0) {
      Failed(path, error);
      return;
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = path.ends_with('/') ? path : path + "/";
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      struct stat info {};
      if (::fstatat(directory.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since it was listed: nothing to do.
        if (errno != ENOENT) Failed(child, errno);
        continue;
      }
      if (S_ISDIR(info.st_mode)) {
        FileDescriptor sub(::openat(directory.Get(), name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.Valid()) {
          Failed(child, errno);
          continue;
        }
        Directory(sub, child);
      } else if (S_ISREG(info.st_mode)) {
        File(child, info);
      } else if (S_ISLNK(info.st_mode)) {
        Skip(Format("\"%s\" is a symbolic link, which -r does not follow", child.c_str()));
      } else {
        Skip(Format("\"%s\" is not a regular file", child.c_str()));
      }
    }
  }

 private:
  void File(const std::string& path, const struct stat& info) {
    const FoundInput found{path, IdentityOf(info)};
    if (direction_ == CipherDirection::kDecrypt) {
      // Decrypting, the others are no inputs at all.
      if (!NamesEncryptedFile(path)) return;
      if (DecryptedName(path)) {
        tree_.inputs.push_back(found);
      } else {
        Skip(Format("\"%s\" is nothing but the %s extension", path.c_str(),
                    std::string(kEncryptedExtension).c_str()));
      }
      return;
    }
    if (NamesEncryptedFile(path)) {
      Skip(Format("\"%s\" is named as encrypted already", path.c_str()));
      return;
    }
    tree_.inputs.push_back(found);
  }
  void Skip(std::string why) { tree_.skipped.push_back(std::move(why)); }
  void Failed(const std::string& path, int error) {
    tree_.failures.push_back(
        Format("Unable to read directory \"%s\": %s", path.c_str(), std::strerror(error)));
  }

  CipherDirection direction_;
  InputTree& tree_;
};

}  // namespace

InputTree FindInputs(const std::vector<std::string>& operands, bool recursive,
                     CipherDirection direction) {
  InputTree tree;
  Walk walk(direction, tree);
  for (const std::string& operand : operands) {
    struct stat info {};
    if (!recursive || operand == "-" || ::stat(operand.c_str(), &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
      tree.inputs.push_back({operand, std::nullopt});
      continue;
    }
    FileDescriptor directory(::open(operand.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.Valid()) {
      tree.failures.push_back(
          Format("Unable to read directory \"%s\": %s", operand.c_str(), std::strerror(errno)));
      continue;
    }
    walk.Directory(directory, operand);
  }
  return tree;
}

}  // namespace torvek::cli
