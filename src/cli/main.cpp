// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli: the command-line companion of the window program, on the same core.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/process_start.h"
#include "base/termination.h"
#include "cli/arguments.h"
#include "cli/cipher_command.h"
#include "cli/key_advice.h"
#include "cli/lexicon_commands.h"
#include "cli/phrase_input.h"
#include "cli/terminal_text.h"
#include "lexicon/key_preparation.h"

namespace {

using torvek::cli::Command;

// The earliest that code of ours runs: after the dynamic loader has placed the program and its
// libraries, before any of their initialisers and before main. From here on the process cannot be
// dumped, and its /proc/PID/environ, where TORVEK_PHRASE stands until main wipes it, is no longer
// readable by the user's other processes; before here nothing can be done.
void ForbidDumpsBeforeAnythingElse(int /*argc*/, char** /*argv*/, char** /*envp*/) {
  torvek::ForbidCoreDumpsAndTracing();
}
[[gnu::used, gnu::section(".preinit_array")]] constexpr auto kForbidDumpsFirst =
    &ForbidDumpsBeforeAnythingElse;

// Text for standard output, which must reach it: a closed or full one is a failure.
int Print(const std::string& text) {
  if (torvek::StandardStreamWasClosed(STDOUT_FILENO)) {
    throw torvek::StreamWriteError("standard output", EBADF);
  }
  errno = 0;
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    throw torvek::StreamWriteError("standard output", errno != 0 ? errno : EIO);
  }
  return 0;
}

void Fail(const std::string& message) {
  std::fprintf(stderr, "torvek-cli: %s\n", torvek::cli::TerminalText(message).c_str());
}

// A run with the public sample is told once, before the phrase is asked for; a refused key is
// followed by what to do about it.
int RunCipher(const torvek::cli::Arguments& arguments) {
  if (const auto warning = torvek::cli::PublicSampleWarning(arguments.lexicon)) {
    Fail("warning: " + *warning);
  }
  try {
    return torvek::cli::RunCipherCommand(arguments);
  } catch (const torvek::EKeyRefused& refusal) {
    Fail(refusal.Message());
    for (const std::string& line : torvek::cli::KeyRefusalAdvice(refusal, arguments)) Fail(line);
    return 1;
  }
}

int Run(const std::vector<std::string>& args) {
  const torvek::cli::Arguments arguments = torvek::cli::ParseArguments(args);
  // What prints its result is refused at once when nothing would reach anyone.
  if (arguments.command != Command::kEncrypt && arguments.command != Command::kDecrypt &&
      torvek::StandardStreamWasClosed(STDOUT_FILENO)) {
    throw torvek::StreamWriteError("standard output", EBADF);
  }
  switch (arguments.command) {
    case Command::kHelp:
      return Print(torvek::cli::Usage(arguments.help_for));
    case Command::kVersion:
      return Print(std::string("torvek-cli ") + TORVEK_VERSION + "\n");
    case Command::kEncrypt:
    case Command::kDecrypt:
    case Command::kTest:
      return RunCipher(arguments);
    case Command::kKey:
      return torvek::cli::RunKeyCommand(arguments);
    case Command::kLexiconInfo:
    case Command::kLexiconCheck:
    case Command::kLexiconWords:
    case Command::kLexiconCreate:
      return torvek::cli::RunLexiconCommand(arguments);
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The phrase may be in the environment already: no core dump or other process of the user may
  // see it (see ForbidDumpsBeforeAnythingElse), and it is moved out of the environment and wiped
  // before any input is read (spooling standard input can take long). Before anything is opened, a
  // closed standard descriptor gets /dev/null, so that no file of ours takes its number.
  torvek::OpenClosedStandardStreams();
  torvek::cli::TakePhraseFromEnvironment();
  torvek::UndoOnTerminationSignals();
  // Messages echo file names and options as given, which may hold escape sequences.
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const torvek::cli::UsageError& error) {
    Fail(error.Message());
    std::fputs("Try 'torvek-cli --help' for more information.\n", stderr);
    return 2;
  } catch (const torvek::EStreamError& error) {
    Fail(error.Detail());
  } catch (const std::exception& error) {
    Fail(torvek::MessageFor(error));
  }
  return 1;
}
