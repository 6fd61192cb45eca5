// A file written beside its target and renamed over it only when complete.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace torvek {

// The target is either left as it was or replaced whole: the content goes to a temporary file in
// the target's directory, which Commit flushes and renames over the target. Until then, and on
// every failure, the temporary file is removed when the object goes away.
class AtomicFile {
 public:
  // Throws "Unable to create file "%s": %s" for a target that cannot be created or written.
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Readable and writable, for work done in place before the commit.
  int Descriptor() const { return fd_; }
  // Both throw "Stream write error".
  void Write(const uint8_t* data, int64_t size);
  void WriteAt(const uint8_t* data, int64_t size, int64_t offset);
  // Flushes, gives the file the target's permission bits and renames it over the target.
  void Commit();

 private:
  std::string path_;
  std::string target_;
  std::string temporary_;
  mode_t mode_ = 0;
  int fd_ = -1;
};

// Whole reads and writes at an offset, retried until done; false with errno set on failure.
bool ReadFully(int fd, uint8_t* data, int64_t size, int64_t offset);
bool WriteFully(int fd, const uint8_t* data, int64_t size, int64_t offset);

}  // namespace torvek
