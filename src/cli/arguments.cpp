// Command-line parsing: one command word, then options and operands in any order.
#include "cli/arguments.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>

namespace torvek::cli {

const char* const kUsage =
    "Usage: torvek-cli encrypt -l LEXICON [-1 PASS1] [-2 PASS2] [-o OUTPUT] [-f] [-q] INPUT\n"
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
    "  --phrase-file FILE     read the phrase from FILE (- for standard input)\n"
    "  --phrase-fd N          read the phrase from the open file descriptor N\n"
    "  -w, --words FILE       lexicon create: the word list, one word per line\n"
    "  --chunks N             lexicon create: chunks per word (default 1)\n"
    "  --tables K             lexicon create: 256-byte tables per chunk (default 1)\n"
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

Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  if (args.empty()) throw UsageError("no command given");
  size_t next = 1;
  const std::string& word = args[0];
  if (word == "--help" || word == "-h") {
    parsed.command = Command::kHelp;
    return parsed;
  }
  if (word == "--version") {
    parsed.command = Command::kVersion;
    return parsed;
  }
  if (word == "encrypt") {
    parsed.command = Command::kEncrypt;
  } else if (word == "decrypt") {
    parsed.command = Command::kDecrypt;
  } else if (word == "key") {
    parsed.command = Command::kKey;
  } else if (word == "lexicon") {
    if (args.size() < 2) throw UsageError("lexicon needs one of: info, check, create");
    const std::string& action = args[1];
    if (action == "info") {
      parsed.command = Command::kLexiconInfo;
    } else if (action == "check") {
      parsed.command = Command::kLexiconCheck;
    } else if (action == "create") {
      parsed.command = Command::kLexiconCreate;
    } else {
      throw UsageError("unknown lexicon command '" + action + "'");
    }
    next = 2;
  } else {
    throw UsageError("unknown command '" + word + "'");
  }

  const bool ciphers = parsed.command == Command::kEncrypt || parsed.command == Command::kDecrypt;
  const bool creates = parsed.command == Command::kLexiconCreate;
  using Setter = std::function<void(const std::string&)>;
  // Options that take a value, and the commands they belong to.
  const std::map<std::string, std::pair<bool, Setter>> valued = {
      {"-l", {ciphers || parsed.command == Command::kKey, [&](auto& v) { parsed.lexicon = v; }}},
      {"-1", {ciphers, [&](auto& v) { parsed.pass1 = ParsePassValue("PASS1", v); }}},
      {"-2", {ciphers, [&](auto& v) { parsed.pass2 = ParsePassValue("PASS2", v); }}},
      {"-o", {ciphers, [&](auto& v) { parsed.output = v; }}},
      {"--phrase-file",
       {ciphers || parsed.command == Command::kKey, [&](auto& v) { parsed.phrase_file = v; }}},
      {"--phrase-fd",
       {ciphers || parsed.command == Command::kKey,
        [&](auto& v) {
          parsed.phrase_fd = static_cast<int>(ParseUnsigned("--phrase-fd", v, 1 << 20));
        }}},
      {"-w", {creates, [&](auto& v) { parsed.word_list = v; }}},
      {"--chunks",
       {creates,
        [&](auto& v) { parsed.chunks = static_cast<int>(ParseUnsigned("--chunks", v, 1000)); }}},
      {"--tables",
       {creates,
        [&](auto& v) { parsed.tables = static_cast<int>(ParseUnsigned("--tables", v, 1000)); }}},
      {"--title", {creates, [&](auto& v) { parsed.title = v; }}},
      {"--author", {creates, [&](auto& v) { parsed.author = v; }}},
      {"--notes", {creates, [&](auto& v) { parsed.notes = v; }}},
      {"--seed", {creates, [&](auto& v) { parsed.seed = ParseUnsigned("--seed", v, UINT64_MAX); }}},
  };
  const std::map<std::string, std::string> long_names = {
      {"--lexicon", "-l"}, {"--pass1", "-1"}, {"--pass2", "-2"}, {"--output", "-o"},
      {"--words", "-w"},   {"--force", "-f"}, {"--quiet", "-q"}};

  std::vector<std::string> operands;
  bool options_done = false;
  for (size_t i = next; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      has_value = true;
    }
    if (const auto alias = long_names.find(arg); alias != long_names.end()) arg = alias->second;
    if (arg == "-f" || arg == "-q") {
      if (!ciphers || has_value) throw UsageError("option '" + args[i] + "' does not belong here");
      (arg == "-f" ? parsed.force : parsed.quiet) = true;
      continue;
    }
    const auto option = valued.find(arg);
    if (option == valued.end()) throw UsageError("unknown option '" + args[i] + "'");
    if (!option->second.first) throw UsageError("option '" + args[i] + "' does not belong here");
    if (!has_value) {
      if (i + 1 >= args.size()) throw UsageError("option '" + args[i] + "' needs a value");
      value = args[++i];
    }
    option->second.second(value);
  }

  if (parsed.command == Command::kKey) {
    if (!operands.empty()) throw UsageError("key takes no operand");
  } else if (operands.size() != 1) {
    throw UsageError(operands.empty() ? "missing operand" : "too many operands");
  } else {
    parsed.input = operands[0];
  }
  if ((ciphers || parsed.command == Command::kKey) && parsed.lexicon.empty()) {
    throw UsageError("a lexicon is needed: -l LEXICON");
  }
  if (creates && parsed.word_list.empty()) throw UsageError("a word list is needed: -w WORDLIST");
  if (creates && (parsed.chunks < 1 || parsed.tables < 1)) {
    throw UsageError("--chunks and --tables must be at least 1");
  }
  if (parsed.phrase_file && parsed.phrase_fd) {
    throw UsageError("give the phrase by --phrase-file or --phrase-fd, not both");
  }
  return parsed;
}

}  // namespace torvek::cli
