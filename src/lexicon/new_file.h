// A new file made under a temporary name beside its target, put in place only when complete and
// never over an existing file.
#pragma once

#include <string>

namespace torvek {

class NewFile {
 public:
  // Throws "Unable to create file "%s": %s" when the target exists (even as a dangling link) or
  // its directory takes no new file. The temporary file is private to its owner (mode 0600).
  explicit NewFile(const std::string& path);
  // Removes the temporary file unless it was committed.
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Where to write; the file exists and is empty.
  const std::string& TemporaryPath() const { return temporary_; }
  // Flushes the temporary file and gives it the target's name, failing rather than replacing a
  // file that appeared there meanwhile.
  void Commit();

 private:
  std::string path_;
  std::string temporary_;
};

}  // namespace torvek
