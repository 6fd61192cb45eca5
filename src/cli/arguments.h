// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: the commands, the one table of options from which they are parsed
// (getopt_long) and their usage printed, and the settings that a command line gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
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
  kTest,
  kKey,
  kLexiconInfo,
  kLexiconCheck,
  kLexiconWords,
  kLexiconCreate
};

struct Arguments {
  Command command = Command::kHelp;
  std::optional<Command> help_for;  // help: the command whose usage is asked for
  std::string lexicon;
  int32_t pass1 = 0;
  int32_t pass2 = 0;
  std::optional<std::string> output;
  bool force = false;
  bool quiet = false;
  // Words of the phrase that the lexicon lacks, and a source that looks encrypted already, are
  // refused rather than warned of.
  bool strict = false;
  // A decrypted result that does not look like what its name promises is kept, with a warning,
  // rather than refused.
  bool keep_anyway = false;
  std::optional<std::string> phrase_file;
  std::optional<int> phrase_fd;
  int threads = 0;  // for the passes; 0: one for each CPU the process may keep busy
  // Each directory operand stands for the regular files under it.
  bool recursive = false;
  // Each input is removed once its output is on disk and turns back into it.
  bool remove = false;
  // The inputs of encrypt and decrypt, or the one lexicon of the lexicon commands.
  std::vector<std::string> operands;
  // The first operand: the lexicon of lexicon info, check and words, the file that lexicon
  // create makes, an input of the others.
  std::string operand;
  // lexicon words: each word's count of chunks beside it
  bool count_chunks = false;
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

// The usage of one command, or without one the summary of them all with every option.
std::string Usage(std::optional<Command> command = std::nullopt);

// An option as the table gives it, for the usage and for the check against the manual page.
struct OptionName {
  char short_name;        // 0 when it has none
  const char* long_name;  // without the dashes
};
std::vector<OptionName> OptionNames();

}  // namespace torvek::cli
