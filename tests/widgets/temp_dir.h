// A fresh temporary directory for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace torvek::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Absolute and free of symbolic links, so that paths built from it compare with resolved ones.
  const std::filesystem::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // Creates a file with the given content and returns its path.
  std::string WriteFile(const std::string& name, const std::string& content = "") const;

 private:
  std::filesystem::path path_;
};

}  // namespace torvek::testing
