// SPDX-License-Identifier: GPL-3.0-or-later
// Parsing of the command line into a command and its settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/exception.h"
#include "lexicon/lexicon_tools.h"

namespace torvek::cli {

// Wrong usage: reported with a pointer to --help, exit status 2.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

enum class Command {
  kHelp,
  kVersion,
  kEncrypt,
  kDecrypt,
  kKey,
  kLexiconInfo,
  kLexiconCheck,
  kLexiconCreate
};

struct Arguments {
  Command command = Command::kHelp;
  std::string lexicon;
  int32_t pass1 = 0;
  int32_t pass2 = 0;
  std::optional<std::string> output;
  bool force = false;
  bool quiet = false;
  // Encrypting: words of the phrase that the lexicon lacks are refused rather than warned of.
  bool strict = false;
  std::optional<std::string> phrase_file;
  std::optional<int> phrase_fd;
  std::string input;  // the input file, or the lexicon of the lexicon commands
  // lexicon create
  std::string word_list;
  int chunks = kDefaultChunks;
  int tables = kDefaultTables;
  std::string title;
  std::string author;
  std::string notes;
  std::optional<uint64_t> seed;
};

// Throws UsageError with a message that names what is wrong.
Arguments ParseArguments(const std::vector<std::string>& args);

// A start index: decimal digits only, 0 to 99999.
int32_t ParsePassValue(const std::string& name, const std::string& text);

extern const char* const kUsage;

}  // namespace torvek::cli
