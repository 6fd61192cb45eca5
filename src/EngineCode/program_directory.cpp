// Reading /proc/self/exe.
#include "EngineCode/program_directory.h"

#include <unistd.h>

#include <climits>

#include "widgets/file_dialogs.h"

namespace torvek {

std::string ProgramDirectory() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) {
    return "";
  }
  return widgets::ExtractFilePath(std::string(path, static_cast<size_t>(length)));
}

}  // namespace torvek
