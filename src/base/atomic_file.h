// SPDX-License-Identifier: GPL-3.0-or-later
// A file written beside its target and put in place only when complete.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/file_descriptor.h"
#include "base/termination.h"

namespace torvek {

// The target is either left as it was or gets the whole new content. The content goes to a file
// without a name in the target's directory, which Commit flushes and links in as the target, so a
// failure, a signal or even a kill leaves nothing behind. Where the file system cannot make
// unnamed files, a named one stands in and is removed on every failure and by the handlers of
// UndoOnTerminationSignals.
//
// Only regular files are ever replaced. A replaced target keeps its permission bits, its owner
// and its group; one that has other hard links is refused, since those would go on holding the
// old contents.
class AtomicFile {
 public:
  enum class Existing {
    kReplace,  // an existing target is replaced
    kRefuse,   // the target must not exist, not even as a dangling link
  };

  // new_mode gives the permission bits of a new target before the umask takes its share: those of
  // the file it is made from, as cp gives them. Throws "Unable to create file "%s": %s" for a
  // target that cannot be created or replaced, before anything is written.
  explicit AtomicFile(const std::string& path, Existing existing = Existing::kReplace,
                      mode_t new_mode = 0666);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Readable and writable, for work done in place before the commit.
  int Descriptor() const { return fd_.Get(); }
  // Both throw "Stream write error".
  void Write(const uint8_t* data, int64_t size);
  void WriteAt(const uint8_t* data, int64_t size, int64_t offset);
  // Flushes the file and puts it in place as the target; with kRefuse it fails rather than
  // replace a file that appeared there meanwhile.
  void Commit();

 private:
  void CheckReplaceable(const struct stat& info);
  void CreateTemporary();
  void KeepOwner(const struct stat& info);
  void LinkInPlace();

  std::string path_;
  std::string target_;
  std::string directory_;
  Existing existing_;
  mode_t mode_ = 0;
  FileDescriptor fd_;
  // Only where the file system makes no unnamed files.
  std::string named_;
  std::optional<TemporaryPathGuard> named_guard_;
};

}  // namespace torvek
