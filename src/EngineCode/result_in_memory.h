// SPDX-License-Identifier: GPL-3.0-or-later
// The window's result, held in memory until the save dialog is answered.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_buffer.h"
#include "base/file_descriptor.h"
#include "base/input_file.h"

namespace torvek {

// A file without a name that lives in memory only (memfd): the passes write the result into it as
// they write a file, window by window while the source is still being read, and the whole result
// stays there, one copy, until it is saved or dropped. Nothing of it ever reaches a disk unless it
// is saved.
class ResultInMemory {
 public:
  // Throws std::bad_alloc when the address space cannot take the result, an Exception when the
  // system gives no such file.
  explicit ResultInMemory(int64_t size);
  ~ResultInMemory();
  ResultInMemory(const ResultInMemory&) = delete;
  ResultInMemory& operator=(const ResultInMemory&) = delete;

  // Readable and writable, for the passes.
  int Descriptor() const { return fd_.Get(); }
  int64_t Size() const { return size_; }
  // Up to count bytes from the start, for the judge; fewer when the result is shorter.
  std::vector<uint8_t> FirstBytes(size_t count) const;
  // Writes the result to path as the command line writes its outputs: beside the target, put in
  // place whole (see AtomicFile), an existing target replaced. Progress is told in portions.
  void SaveToFile(const std::string& path, mode_t new_mode, const FileProgress& progress) const;

 private:
  FileDescriptor fd_;
  int64_t size_;
  const uint8_t* data_ = nullptr;  // the whole result, read-only
};

// A file whose size does not tell how much reading gives (the pseudo files of /proc and /sys), read
// to its end into memory: the copy has a size that the passes can go by. Throws EStreamError.
InputFile CopiedIntoMemory(InputFile file, const std::string& path);

}  // namespace torvek
