// Creation and removal of per-test directories.
#include "temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace torvek::testing {

// Makes a uniquely named directory for a test and deletes the whole tree on destruction.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "torvek-test.XXXXXX").string();
  // mkdtemp overwrites the X's in place, so pattern holds the real name only after this call.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = std::filesystem::canonical(pattern);
}

TempDir::~TempDir() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const {
  const std::string path = *this / name;
  // The temporary stream closes at the end of this statement, before the path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace torvek::testing
