// SPDX-License-Identifier: GPL-3.0-or-later
// A new file that the engine writes by name: made beside its target under a temporary name and
// linked in as the target only when complete.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "base/file_descriptor.h"
#include "base/termination.h"

namespace torvek {

// The engine opens files by name, so the file cannot be unnamed while it is written (as base's
// AtomicFile makes its files): it is a private (0600) file named by TemporaryName() in the
// target's directory, removed by the destructor and by every catchable signal until the commit.
// Only SIGKILL or a power cut can leave it behind. Nothing may stand at the target's name, not even
// a dangling link, neither when the object is made nor when the file is linked in; a file that
// took the name meanwhile is left as it is (ETargetAppeared).
class NamedNewFile {
 public:
  // Checks the name and the directory and makes the empty file. new_mode gives the target's
  // permission bits before the umask takes its share. Throws "Unable to create file "%s": %s".
  NamedNewFile(const std::string& target_path, mode_t new_mode);
  ~NamedNewFile();
  NamedNewFile(const NamedNewFile&) = delete;
  NamedNewFile& operator=(const NamedNewFile&) = delete;

  const std::string& TargetPath() const { return target_path_; }
  // The name under which the engine opens the file, relative to the working directory when the
  // target's path is.
  const std::string& WorkingPath() const { return working_path_; }
  // Flushes the file, gives it its permission bits and links it in as the target without
  // replacing anything. The writer must have closed it. Throws EStreamError when the flush fails,
  // ETargetAppeared, or "Unable to create file "%s": %s".
  void Commit();

 private:
  std::string target_path_;
  std::string target_name_;  // the entry to make in the directory
  std::string working_name_;
  std::string working_path_;
  mode_t mode_ = 0;
  FileDescriptor directory_;
  FileDescriptor file_;
  std::unique_ptr<TemporaryPathGuard> guard_;
};

}  // namespace torvek
