// A file written beside its target and put in place only when complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "base/file_descriptor.h"

namespace torvek {

// The target is either left as it was or gets the whole new content: the content goes to a
// temporary file in the target's directory, which Commit flushes and renames to the target. Until
// then, and on every failure, the temporary file is removed when the object goes away.
class AtomicFile {
 public:
  enum class Existing {
    kReplace,  // an existing target is replaced and keeps its permission bits
    kRefuse,   // the target must not exist, not even as a dangling link; the file stays private
  };

  // Throws "Unable to create file "%s": %s" for a target that cannot be created or written, or,
  // with kRefuse, that exists.
  explicit AtomicFile(const std::string& path, Existing existing = Existing::kReplace);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Readable and writable, for work done in place before the commit.
  int Descriptor() const { return fd_.Get(); }
  // For writers that open the file by its name (the database engine).
  const std::string& TemporaryPath() const { return temporary_; }
  // Both throw "Stream write error".
  void Write(const uint8_t* data, int64_t size);
  void WriteAt(const uint8_t* data, int64_t size, int64_t offset);
  // Flushes the file and renames it to the target; with kRefuse it fails rather than replace a
  // file that appeared there meanwhile.
  void Commit();

 private:
  std::string path_;
  std::string target_;
  std::string temporary_;
  Existing existing_;
  mode_t mode_ = 0;
  FileDescriptor fd_;
};

}  // namespace torvek
