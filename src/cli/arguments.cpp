// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line parsing: one command word, then options and operands in any order.
#include "cli/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace torvek::cli {

const char* const kUsage =
    "Usage: torvek-cli encrypt -l LEXICON [-1 PASS1] [-2 PASS2] [-o OUTPUT] [-f] [-q] [--strict]\n"
    "                  INPUT\n"
    "       torvek-cli decrypt -l LEXICON [-1 PASS1] [-2 PASS2] [-o OUTPUT] [-f] [-q] INPUT\n"
    "       torvek-cli key -l LEXICON\n"
    "       torvek-cli lexicon info LEXICON\n"
    "       torvek-cli lexicon check LEXICON\n"
    "       torvek-cli lexicon create OUTPUT -w WORDLIST [--chunks N] [--tables K]\n"
    "                  [--title T] [--author A] [--notes N] [--seed S]\n"
    "       torvek-cli --help | --version\n"
    "\n"
    "Encrypts or decrypts a file with a key stream assembled from a mnemonic phrase whose words\n"
    "are looked up in a lexicon (.TLex). Decrypting with the same lexicon, phrase and start\n"
    "indices restores the file; a wrong phrase or index gives other bytes without any error.\n"
    "\n"
    "Options:\n"
    "  -l, --lexicon FILE     the lexicon\n"
    "  -1, --pass1 N          start index of the upward pass, 0 to 99999 (default 0)\n"
    "  -2, --pass2 N          start index of the downward pass, 0 to 99999 (default 0)\n"
    "  -o, --output FILE      where the result goes; - for standard output. Encrypting writes\n"
    "                         INPUT.Tv2 by default; decrypting strips a trailing .Tv2\n"
    "  -f, --force            replace an existing output, even the input file itself\n"
    "  -q, --quiet            no progress line\n"
    "  --strict               encrypt: refuse a phrase with words that the lexicon lacks\n"
    "                         (without it they only bring a warning, since they add nothing\n"
    "                         to the key); decrypt accepts it and says nothing\n"
    "  --phrase-file FILE     read the phrase from FILE (- for standard input)\n"
    "  --phrase-fd N          read the phrase from the open file descriptor N\n"
    "  -w, --words FILE       lexicon create: the word list, one word per line\n"
    "  --chunks N             lexicon create: chunks per word (default 3)\n"
    "  --tables K             lexicon create: 256-byte tables per chunk (default 4)\n"
    "  --title, --author, --notes TEXT   lexicon create: the descriptive texts\n"
    "  --seed S               lexicon create: a repeatable generator instead of the system's\n"
    "                         random source (for samples and tests only)\n"
    "\n"
    "Without --phrase-file or --phrase-fd the phrase comes from the environment variable\n"
    "TORVEK_PHRASE, else it is asked for on the terminal (twice when encrypting). It is never\n"
    "taken from the command line, where other users could read it.\n"
    "INPUT may be - for standard input.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on wrong usage.\n";

static_assert(kDefaultChunks == 3 && kDefaultTables == 4, "kUsage names the defaults");

namespace {

uint64_t ParseUnsigned(const std::string& name, const std::string& text, uint64_t max) {
  // Leading zeros do not count towards the 20 digits that the widest value has.
  const size_t first = text.empty() ? 0 : std::min(text.find_first_not_of('0'), text.size() - 1);
  if (text.empty() || text.size() - first > 20 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(Format("%s must be a whole number from 0 to %llu: '%s'", name.c_str(),
                            static_cast<unsigned long long>(max), text.c_str()));
  }
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str() + first, nullptr, 10);
  if (errno != 0 || value > max) {
    throw UsageError(Format("%s must be a whole number from 0 to %llu: '%s'", name.c_str(),
                            static_cast<unsigned long long>(max), text.c_str()));
  }
  return value;
}

}  // namespace

int32_t ParsePassValue(const std::string& name, const std::string& text) {
  return static_cast<int32_t>(ParseUnsigned(name, text, 99999));
}

namespace {

bool Ciphers(Command command) {
  return command == Command::kEncrypt || command == Command::kDecrypt;
}
bool TakesPhrase(Command command) { return Ciphers(command) || command == Command::kKey; }
bool Creates(Command command) { return command == Command::kLexiconCreate; }

// The command word, and for lexicon commands the action after it; returns where options begin.
size_t ParseCommand(const std::vector<std::string>& args, Command& command) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& word = args[0];
  const std::map<std::string, Command> words = {
      {"--help", Command::kHelp},       {"-h", Command::kHelp},
      {"--version", Command::kVersion}, {"encrypt", Command::kEncrypt},
      {"decrypt", Command::kDecrypt},   {"key", Command::kKey}};
  if (const auto found = words.find(word); found != words.end()) {
    command = found->second;
    return 1;
  }
  if (word != "lexicon") throw UsageError("unknown command '" + word + "'");
  if (args.size() < 2) throw UsageError("lexicon needs one of: info, check, create");
  const std::map<std::string, Command> actions = {{"info", Command::kLexiconInfo},
                                                  {"check", Command::kLexiconCheck},
                                                  {"create", Command::kLexiconCreate}};
  const auto action = actions.find(args[1]);
  if (action == actions.end()) throw UsageError("unknown lexicon command '" + args[1] + "'");
  command = action->second;
  return 2;
}

// An option of some command: whether it belongs to the one given, and what its value sets (a flag
// takes no value and is set by an empty one).
struct Option {
  bool belongs;
  bool flag;
  std::function<void(const std::string&)> set;
};

// Every option of every command by its short name (or its only name), so that an option of another
// command is told apart from one that no command knows.
std::map<std::string, Option> OptionsFor(Arguments& parsed) {
  const Command command = parsed.command;
  auto count = [](const char* name, uint64_t max) {
    return [name, max](const std::string& v) { return ParseUnsigned(name, v, max); };
  };
  return {
      {"-l", {TakesPhrase(command), false, [&](auto& v) { parsed.lexicon = v; }}},
      {"-1",
       {Ciphers(command), false, [&](auto& v) { parsed.pass1 = ParsePassValue("PASS1", v); }}},
      {"-2",
       {Ciphers(command), false, [&](auto& v) { parsed.pass2 = ParsePassValue("PASS2", v); }}},
      {"-o", {Ciphers(command), false, [&](auto& v) { parsed.output = v; }}},
      {"-f", {Ciphers(command), true, [&](auto&) { parsed.force = true; }}},
      {"-q", {Ciphers(command), true, [&](auto&) { parsed.quiet = true; }}},
      {"--strict", {Ciphers(command), true, [&](auto&) { parsed.strict = true; }}},
      {"--phrase-file", {TakesPhrase(command), false, [&](auto& v) { parsed.phrase_file = v; }}},
      {"--phrase-fd",
       {TakesPhrase(command), false,
        [&, fd = count("--phrase-fd", 1 << 20)](auto& v) {
          parsed.phrase_fd = static_cast<int>(fd(v));
        }}},
      {"-w", {Creates(command), false, [&](auto& v) { parsed.word_list = v; }}},
      {"--chunks",
       {Creates(command), false,
        [&, n = count("--chunks", 1000)](auto& v) { parsed.chunks = static_cast<int>(n(v)); }}},
      {"--tables",
       {Creates(command), false,
        [&, n = count("--tables", 1000)](auto& v) { parsed.tables = static_cast<int>(n(v)); }}},
      {"--title", {Creates(command), false, [&](auto& v) { parsed.title = v; }}},
      {"--author", {Creates(command), false, [&](auto& v) { parsed.author = v; }}},
      {"--notes", {Creates(command), false, [&](auto& v) { parsed.notes = v; }}},
      {"--seed",
       {Creates(command), false,
        [&, n = count("--seed", UINT64_MAX)](auto& v) { parsed.seed = n(v); }}},
  };
}

const std::map<std::string, std::string> kLongNames = {
    {"--lexicon", "-l"}, {"--pass1", "-1"}, {"--pass2", "-2"}, {"--output", "-o"},
    {"--words", "-w"},   {"--force", "-f"}, {"--quiet", "-q"}};

// Applies the options from args[next] on, in any order among the operands, and returns the
// operands. "--" ends the options; "-" alone is an operand.
std::vector<std::string> ParseOptions(const std::vector<std::string>& args, size_t next,
                                      Arguments& parsed) {
  const std::map<std::string, Option> options = OptionsFor(parsed);
  std::vector<std::string> operands;
  bool options_done = false;
  for (size_t i = next; i < args.size(); ++i) {
    std::string name = args[i];
    if (options_done || name == "-" || name.empty() || name[0] != '-') {
      operands.push_back(name);
      continue;
    }
    if (name == "--") {
      options_done = true;
      continue;
    }
    std::optional<std::string> value;
    if (name.starts_with("--") && name.find('=') != std::string::npos) {
      value = name.substr(name.find('=') + 1);
      name.erase(name.find('='));
    }
    if (const auto alias = kLongNames.find(name); alias != kLongNames.end()) name = alias->second;
    const auto option = options.find(name);
    if (option == options.end()) throw UsageError("unknown option '" + args[i] + "'");
    if (!option->second.belongs || (option->second.flag && value)) {
      throw UsageError("option '" + args[i] + "' does not belong here");
    }
    if (!option->second.flag && !value) {
      if (i + 1 >= args.size()) throw UsageError("option '" + args[i] + "' needs a value");
      value = args[++i];
    }
    option->second.set(value.value_or(""));
  }
  return operands;
}

// What a command needs besides its options.
void CheckComplete(const std::vector<std::string>& operands, Arguments& parsed) {
  const Command command = parsed.command;
  if (command == Command::kKey) {
    if (!operands.empty()) throw UsageError("key takes no operand");
  } else if (operands.size() != 1) {
    throw UsageError(operands.empty() ? "missing operand" : "too many operands");
  } else {
    parsed.input = operands[0];
  }
  if (TakesPhrase(command) && parsed.lexicon.empty()) {
    throw UsageError("a lexicon is needed: -l LEXICON");
  }
  if (Creates(command) && parsed.word_list.empty()) {
    throw UsageError("a word list is needed: -w WORDLIST");
  }
  if (Creates(command) && (parsed.chunks < 1 || parsed.tables < 1)) {
    throw UsageError("--chunks and --tables must be at least 1");
  }
  if (parsed.phrase_file && parsed.phrase_fd) {
    throw UsageError("give the phrase by --phrase-file or --phrase-fd, not both");
  }
}

}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  const size_t next = ParseCommand(args, parsed.command);
  if (parsed.command == Command::kHelp || parsed.command == Command::kVersion) return parsed;
  CheckComplete(ParseOptions(args, next, parsed), parsed);
  return parsed;
}

}  // namespace torvek::cli
