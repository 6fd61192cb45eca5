// Unnamed temporary files for data that has no file of its own (standard input and output).
#pragma once

#include <cstdint>

namespace torvek::cli {

// An open descriptor that closes itself.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// A readable and writable file with no name, in $TMPDIR or /tmp; gone when closed.
Descriptor CreateUnnamedFile();
// Copies everything from fd into an unnamed file; size receives the byte count.
Descriptor SpoolToUnnamedFile(int fd, int64_t& size);
// Copies size bytes of fd from offset 0 to out_fd. Throws "Stream write error".
void CopyOut(int fd, int64_t size, int out_fd);

}  // namespace torvek::cli
