// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the lexicon reader, key assembly and the lexicon tools on a damaged lexicon file.
//
// The input is written as a lexicon file and read through the run-time loaded engine exactly as the
// programs read one. Any error must arrive as an Exception; and however bad the file, reading must
// leave it byte for byte as it was and create nothing beside it.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/exception.h"
#include "lexicon/engine_library.h"
#include "lexicon/key_assembly.h"
#include "lexicon/key_preparation.h"
#include "lexicon/lexicon_reader.h"
#include "lexicon/lexicon_tools.h"

namespace {

// Words that the seed lexicons hold, each more than once so that later chunks are asked for too.
constexpr const char* kPhrase = "apple pie apple zebra gap gap gap dup dup w 2024 apple o";

void Check(bool ok) {
  if (!ok) std::abort();
}

class Workspace {
 public:
  Workspace() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torvek-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    directory_ = pattern;
    path_ = directory_ + "/fuzzed.TLex";
  }
  ~Workspace() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  const std::string& Path() const { return path_; }

  void Write(const uint8_t* data, size_t size) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0);
    Check(write(fd, data, size) == static_cast<ssize_t>(size));
    close(fd);
  }

  std::vector<uint8_t> Contents() const {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0);
    std::vector<uint8_t> bytes;
    uint8_t chunk[8192];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;) {
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return bytes;
  }

  int Entries() const {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory_)) {
      ++count;
    }
    return count;
  }

 private:
  std::string directory_;
  std::string path_;
};

template <class Fn>
void Attempt(Fn fn) {
  try {
    fn();
  } catch (const torvek::Exception&) {
    // Refusing a bad file is the expected outcome; only a crash or a changed file is a finding.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Held for the whole run, so that the library is not loaded again for every input.
  static const torvek::EngineLibraryReference library;
  static const Workspace workspace;
  workspace.Write(data, size);
  const std::string& path = workspace.Path();

  Attempt([&] {
    auto reader = torvek::OpenLexicon(path);
    for (const auto key :
         {torvek::MetadataKey::kTitle, torvek::MetadataKey::kAuthor, torvek::MetadataKey::kNotes}) {
      torvek::ReadMetadataValue(*reader, key);
    }
    torvek::CloseLexicon(std::move(reader));
  });
  Attempt([&] {
    const torvek::ByteBuffer key = torvek::AssembleKey(kPhrase, path);
    Check(key.WipesOnFree());
    if (key.Size() > 0) torvek::CheckKeyStream(key, torvek::CipherDirection::kEncrypt);
  });
  Attempt([&] { torvek::ReadLexiconInfo(path); });
  Attempt([&] { torvek::CheckLexicon(path); });
  Attempt([&] { torvek::ReportKey(kPhrase, path); });

  Check(workspace.Entries() == 1);
  const std::vector<uint8_t> after = workspace.Contents();
  Check(after.size() == size && std::equal(after.begin(), after.end(), data));
  return 0;
}
