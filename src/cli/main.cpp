// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli: the command-line companion of the window program, on the same core.
#include <sys/prctl.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/termination.h"
#include "cli/arguments.h"
#include "cli/cipher_command.h"
#include "cli/lexicon_commands.h"
#include "cli/phrase_input.h"
#include "cli/terminal_text.h"

namespace {

int Run(const std::vector<std::string>& args) {
  using torvek::cli::Command;
  const torvek::cli::Arguments arguments = torvek::cli::ParseArguments(args);
  switch (arguments.command) {
    case Command::kHelp:
      std::fputs(torvek::cli::kUsage, stdout);
      return 0;
    case Command::kVersion:
      std::printf("torvek-cli %s\n", TORVEK_VERSION);
      return 0;
    case Command::kEncrypt:
    case Command::kDecrypt:
      return torvek::cli::RunCipherCommand(arguments);
    case Command::kKey:
      return torvek::cli::RunKeyCommand(arguments);
    case Command::kLexiconInfo:
    case Command::kLexiconCheck:
    case Command::kLexiconCreate:
      return torvek::cli::RunLexiconCommand(arguments);
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The phrase may be in the environment already: from the first moment, no core dump or other
  // process of the user may see it, and it is moved out of the environment before any input is
  // read (spooling standard input can take long).
  ::prctl(PR_SET_DUMPABLE, 0);
  torvek::cli::TakePhraseFromEnvironment();
  torvek::UndoOnTerminationSignals();
  // Messages echo file names and options as given, which may hold escape sequences.
  using torvek::cli::TerminalText;
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const torvek::cli::UsageError& error) {
    std::fprintf(stderr, "torvek-cli: %s\nTry 'torvek-cli --help' for more information.\n",
                 TerminalText(error.what()).c_str());
    return 2;
  } catch (const torvek::Exception& error) {
    std::fprintf(stderr, "torvek-cli: %s\n", TerminalText(error.what()).c_str());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "torvek-cli: Out of memory\n");
    return 1;
  }
}
