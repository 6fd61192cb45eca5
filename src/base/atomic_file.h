// SPDX-License-Identifier: GPL-3.0-or-later
// A file written beside its target and put in place only when complete.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/exception.h"
#include "base/file_descriptor.h"
#include "base/file_head.h"
#include "base/unnamed_file.h"

namespace torvek {

// The target was free when the work began, and something took its name before the commit: it is
// left as it is, and nothing was written.
class ETargetAppeared : public Exception {
 public:
  explicit ETargetAppeared(const std::string& path);
};

// The target is either left as it was or gets the whole new content. The content goes to a file
// without a name in the target's directory (UnnamedFile), which Commit flushes and links in as the
// target, so a failure, a signal or even a kill leaves nothing behind.
//
// Everything that can be known before the work is checked by the constructor, on descriptors
// rather than names: the name's length, the directory, and for a target that is replaced that it
// is a regular file without other hard links, that it may be written, that it is neither
// append-only nor immutable, and that its owner, group, extended attributes and POSIX ACL can be
// given to the new file, which gets them at once (and its permission bits at the commit). A
// symbolic link is followed as the kernel follows it, protected-symlinks rule included, and the
// file it leads to is replaced.
class AtomicFile {
 public:
  enum class Existing {
    kReplace,  // an existing target is replaced; a dangling link or a loop is itself replaced
    kRefuse,   // nothing may stand at the name, not even a dangling link, neither now nor when
               // the file is linked in (ETargetAppeared)
  };

  // new_mode gives the permission bits of a new target before the umask takes its share: those of
  // the file it is made from, as cp gives them. Throws "Unable to create file "%s": %s".
  AtomicFile(const std::string& path, Existing existing, mode_t new_mode = 0666);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::string& Path() const { return path_; }
  // The first `count` bytes of the file that the commit would replace, read now from the file
  // that stood at the name when this object was made; nothing when it replaces none or that file
  // may not be read.
  std::optional<FileHead> ReplacedHead(size_t count) const;
  // Readable and writable, for work done in place before the commit.
  int Descriptor() const { return file_.fd.Get(); }
  // Both throw EStreamError ("Stream write error").
  void Write(const uint8_t* data, int64_t size);
  void WriteAt(const uint8_t* data, int64_t size, int64_t offset);
  // Bytes of another open file.
  struct Span {
    int fd;
    int64_t offset;
    int64_t size;
  };
  // Appends the span's bytes, copied by the kernel (sendfile), which spares mapping and copying
  // them through this process. False, with nothing written, where the kernel cannot copy between
  // these two files; throws EStreamError as Write does.
  bool AppendFrom(const Span& span);
  // Flushes the file and puts it in place as the target. Throws EStreamError when the flush fails,
  // ETargetAppeared (kRefuse) or "Unable to create file "%s": %s".
  void Commit();
  // After Commit: whether the directory's new entry is on disk too (its flush succeeded), so that
  // a power cut keeps the file under its name; the error of that flush when not.
  bool Durable() const { return directory_error_ == 0; }
  int DirectoryFlushError() const { return directory_error_; }

 private:
  struct Target;
  void OpenDirectory(const std::string& directory);
  void CheckName();
  std::string Resolved(const Target& target) const;
  void CheckReplaceable(const Target& target);
  void OpenReplaced(const Target& target);
  void KeepAttributes(const Target& target);
  void LinkInPlace();

  std::string path_;  // as the caller named it, for messages
  std::string name_;  // the entry to make or replace in the directory
  Existing existing_;
  bool named_by_descriptor_;  // /proc reaches a descriptor's file by name
  bool replaces_ = false;
  mode_t mode_ = 0;
  FileDescriptor directory_;
  FileDescriptor replaced_;   // the replaced file, for reading, where it may be read
  int directory_error_ = -1;  // of the directory's flush at Commit; -1 before it
  UnnamedFile file_;
};

}  // namespace torvek
