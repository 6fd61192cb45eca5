// SPDX-License-Identifier: GPL-3.0-or-later
// Command-line parsing: one command word (two for the lexicon commands), then options and operands
// in any order, parsed by getopt_long from the option table below, which also gives the usage.
#include "cli/arguments.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "cipher/pass_engine.h"

namespace torvek::cli {
namespace {

// Gives each command its own bit, so that a set of commands is one unsigned and membership is a
// single &. A command with value 3 becomes 8. The enumerator's value must stay below the width of
// unsigned.
constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kCiphers = Bit(Command::kEncrypt) | Bit(Command::kDecrypt);
// The commands that run the passes over their inputs.
constexpr unsigned kPasses = kCiphers | Bit(Command::kTest);
// The commands that need a lexicon and a phrase: key assembles the key stream without running a
// pass. Usage also goes by this set to decide whether to print where a phrase may come from.
constexpr unsigned kPhrase = kPasses | Bit(Command::kKey);
constexpr unsigned kCreate = Bit(Command::kLexiconCreate);

// One command as the parser and the usage both see it. ParseCommand matches words against one
// argument, or against two joined by a space; an empty operands string leaves the operand out of
// the synopsis; summary is printed as it stands, so its line breaks are set by hand.
struct CommandSpec {
  Command command;
  const char* words;
  const char* operands;
  const char* summary;
};

// In the order the usage lists them.
constexpr CommandSpec kCommands[] = {
    {Command::kEncrypt, "encrypt", "INPUT...",
     "Encrypts each INPUT into INPUT.Tv2 (or -o OUTPUT for a single one) with a key\n"
     "stream assembled from a mnemonic phrase whose words are looked up in the\n"
     "lexicon. The phrase is asked for once (twice on a terminal) for all the inputs."},
    {Command::kDecrypt, "decrypt", "INPUT...",
     "Decrypts each INPUT into INPUT without its .Tv2 (or -o OUTPUT for a single one).\n"
     "The same lexicon, phrase and start indices restore the file; a wrong one gives\n"
     "other bytes. A result that does not look like what its name (or the INPUT's)\n"
     "promises, that looks random where the name promises nothing, that would\n"
     "replace a file that does not look random (-f), or that could not be judged, is\n"
     "refused: nothing is written, unless --keep-anyway is given. Not judged: results\n"
     "under 64 bytes, and names of random contents (.Tv2, .gpg, .p12, .br); a file\n"
     "of random bytes of its own (a key, a seed) needs --keep-anyway."},
    {Command::kTest, "test", "INPUT...",
     "Tells whether the phrase opens each INPUT: decrypts it in memory, writing\n"
     "nothing anywhere, and judges the result by the name without .Tv2 as decrypt\n"
     "would. Prints a line for each INPUT; exit status 0 when the phrase opens every\n"
     "one, 1 when any result looks wrong, could not be judged, or cannot be told from\n"
     "a wrong key's (a name of random contents, a result under 64 bytes)."},
    {Command::kKey, "key", "",
     "Shows how the phrase becomes a key stream: each word occurrence, the chunk it\n"
     "takes and the bytes it adds. The output is as secret as the phrase."},
    {Command::kLexiconInfo, "lexicon info", "LEXICON",
     "Prints the lexicon's title, author and notes, counts its words and chunks and\n"
     "tells whether its words are indexed."},
    {Command::kLexiconCheck, "lexicon check", "LEXICON",
     "Lists every problem that makes the lexicon unusable, slow or loses key material;\n"
     "exit status 1 when there is one."},
    {Command::kLexiconWords, "lexicon words", "LEXICON",
     "Lists the words of the lexicon that a phrase can use, one a line, in byte order;\n"
     "with -c, each with the number of its chunks, which its occurrences in a phrase\n"
     "take in turn."},
    {Command::kLexiconCreate, "lexicon create", "OUTPUT",
     "Creates a lexicon of random permutation tables from a word list (one word per\n"
     "line, a-z and 0-9, up to 100 characters; at most 1,000,000 words and 64 MiB).\n"
     "An existing OUTPUT is never replaced, and is refused before the list is read;\n"
     "the new file is readable by you alone."},
};

// Reads a decimal number from 0 to max and throws UsageError for anything else, an empty text
// included. For a text of zeros alone find_first_not_of finds nothing, and the min keeps the last
// digit: "000" is read from its third character, as 0, and "007" as 7.
uint64_t ParseUnsigned(const std::string& name, const std::string& text, uint64_t max) {
  // Leading zeros do not count towards the 20 digits that the widest value has.
  const size_t first = text.empty() ? 0 : std::min(text.find_first_not_of('0'), text.size() - 1);
  // strtoull by itself would skip leading blanks and take a sign, turning "-1" into the largest
  // value, so whatever is not a digit is refused first.
  const bool digits = !text.empty() && text.size() - first <= 20 &&
                      text.find_first_not_of("0123456789") == std::string::npos;
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would look like a failure. Twenty digits can still overflow: 18446744073709551615
  // passes, 18446744073709551616 gives ERANGE.
  errno = 0;
  const unsigned long long value = digits ? std::strtoull(text.c_str() + first, nullptr, 10) : 0;
  if (!digits || errno != 0 || value > max) {
    throw UsageError(Format("%s must be a whole number from 0 to %llu: '%s'", name.c_str(),
                            static_cast<unsigned long long>(max), text.c_str()));
  }
  return value;
}

// One row drives the getopt tables, the check for missing options and the usage text, so an option
// is added in one place. set is a plain function pointer, which a lambda without captures converts
// to; that lets the whole table be constexpr.
struct OptionSpec {
  char short_name;  // 0: long only
  const char* long_name;
  const char* value;  // the value's name in the usage; nullptr for a flag
  unsigned commands;  // the commands that take it
  // Must be a subset of commands: otherwise CheckComplete would demand an option that ParseOptions
  // refuses for the same command.
  unsigned required;  // the commands that need it
  const char* help;   // lines after the first are indented under it
  void (*set)(Arguments& parsed, const std::string& value);
};

// A row's position is the code getopt_long returns for its long name (kLongBase plus the index),
// and the order here is the order in the usage. Rows may be moved freely, since both are worked
// out from the table.
constexpr OptionSpec kOptions[] = {
    {'l', "lexicon", "LEXICON", kPhrase, kPhrase, "the lexicon",
     [](Arguments& a, const std::string& v) { a.lexicon = v; }},
    {'1', "pass1", "PASS1", kPasses, 0,
     "start index of the upward pass, 0 to 99999 (default\n"
     "0); its first table is PASS1 modulo the table count",
     [](Arguments& a, const std::string& v) { a.pass1 = ParsePassValue("PASS1", v); }},
    {'2', "pass2", "PASS2", kPasses, 0,
     "start index of the downward pass, 0 to 99999\n"
     "(default 0)",
     [](Arguments& a, const std::string& v) { a.pass2 = ParsePassValue("PASS2", v); }},
    {'o', "output", "OUTPUT", kCiphers, 0,
     "where the result of a single INPUT goes; - for\n"
     "standard output. Without it encrypting writes\n"
     "INPUT.Tv2 and decrypting strips the .Tv2",
     [](Arguments& a, const std::string& v) { a.output = v; }},
    {'T', "threads", "N", kPasses, 0,
     "threads for the passes, 0 to 64; 0 (the default):\n"
     "one for each CPU that the process may keep busy",
     [](Arguments& a, const std::string& v) {
       // The upper bound is checked on the 64-bit value before it is narrowed to int; the same
       // holds for the other numeric options below.
       a.threads = static_cast<int>(ParseUnsigned("--threads", v, kMaxThreads));
     }},
    {'r', "recursive", nullptr, kPasses, 0,
     "each directory INPUT stands for the regular files\n"
     "under it (decrypting, those ending in .Tv2), each\n"
     "output beside its input; symbolic links inside are\n"
     "not followed",
     [](Arguments& a, const std::string&) { a.recursive = true; }},
    {0, "remove", nullptr, kCiphers, 0,
     "remove each input once its output is on disk and\n"
     "turns back into it byte for byte; one that cannot\n"
     "be shown to is kept",
     [](Arguments& a, const std::string&) { a.remove = true; }},
    {'f', "force", nullptr, kCiphers, 0, "replace an existing output (never an input)",
     [](Arguments& a, const std::string&) { a.force = true; }},
    {'q', "quiet", nullptr, kPasses, 0,
     "no progress line, and with -r no note of the files\n"
     "passed over and no summary",
     [](Arguments& a, const std::string&) { a.quiet = true; }},
    {0, "strict", nullptr, kPasses, 0,
     "refuse a phrase with words that the lexicon lacks,\n"
     "and a source to encrypt that looks encrypted\n"
     "already (without it both bring a warning)",
     [](Arguments& a, const std::string&) { a.strict = true; }},
    {0, "keep-anyway", nullptr, Bit(Command::kDecrypt), 0,
     "keep a decrypted result that looks wrong or could\n"
     "not be judged (without it such a result is\n"
     "refused and nothing is written or replaced)",
     [](Arguments& a, const std::string&) { a.keep_anyway = true; }},
    {0, "phrase-file", "FILE", kPhrase, 0, "read the phrase from FILE (- for standard input)",
     [](Arguments& a, const std::string& v) { a.phrase_file = v; }},
    {0, "phrase-fd", "N", kPhrase, 0, "read the phrase from the open file descriptor N",
     [](Arguments& a, const std::string& v) {
       // Accepts numbers up to 1048576. Whether such a descriptor is open is not looked at while
       // parsing.
       a.phrase_fd = static_cast<int>(ParseUnsigned("--phrase-fd", v, 1 << 20));
     }},
    {'c', "count", nullptr, Bit(Command::kLexiconWords), 0,
     "each word's number of chunks beside it, after a tab",
     [](Arguments& a, const std::string&) { a.count_chunks = true; }},
    {'w', "words", "WORDLIST", kCreate, kCreate, "the word list, one word per line",
     [](Arguments& a, const std::string& v) { a.word_list = v; }},
    {0, "chunks", "N", kCreate, 0, "chunks per word, 1 to 1000 (default 3)",
     [](Arguments& a, const std::string& v) {
       // ParseUnsigned has 0 as its lower end, so "--chunks 0" gets past this point and is refused
       // in CheckComplete; --tables works the same way.
       a.chunks = static_cast<int>(ParseUnsigned("--chunks", v, 1000));
     }},
    {0, "tables", "K", kCreate, 0, "256-byte tables per chunk, 1 to 1000 (default 4)",
     [](Arguments& a, const std::string& v) {
       a.tables = static_cast<int>(ParseUnsigned("--tables", v, 1000));
     }},
    {0, "title", "TEXT", kCreate, 0, "the lexicon's title",
     [](Arguments& a, const std::string& v) { a.title = v; }},
    {0, "author", "TEXT", kCreate, 0, "the lexicon's author",
     [](Arguments& a, const std::string& v) { a.author = v; }},
    {0, "notes", "TEXT", kCreate, 0, "the lexicon's notes",
     [](Arguments& a, const std::string& v) { a.notes = v; }},
    {0, "seed", "S", kCreate, 0,
     "a repeatable generator instead of the system's\n"
     "random source (for samples and tests only: the seed\n"
     "gives away the key material)",
     [](Arguments& a, const std::string& v) { a.seed = ParseUnsigned("--seed", v, UINT64_MAX); }},
};
// The help texts above spell the defaults out as digits; changing either constant stops the build
// here until the texts are changed too.
static_assert(kDefaultChunks == 3 && kDefaultTables == 4, "the option table names the defaults");

// Evaluated at compile time: CheckComplete takes a required option that is not 'l' to be the word
// list, so a third required option would be tested against the wrong field.
constexpr bool OnlyTheLexiconAndTheWordListAreRequired() {
  for (const OptionSpec& option : kOptions) {
    if (option.required != 0 && option.short_name != 'l' && option.short_name != 'w') return false;
  }
  return true;
}
static_assert(OnlyTheLexiconAndTheWordListAreRequired(),
              "CheckComplete tells only the lexicon and the word list as missing");

// getopt_long's answer for the long options: the option's place in the table, above any byte.
constexpr int kLongBase = 256;
// Shared by -h and --help. It has no row in kOptions, so ParseOptions must deal with this code
// before it looks one up.
constexpr int kHelpOption = 'h';
// getopt_long's answer for an operand when the option string starts with '-'.
constexpr int kOperand = 1;

// Names an option the way the user wrote it, so that a message about "--count" does not speak of
// "-c". An option without a short name gets its long one whatever as_long says.
std::string ShownName(const OptionSpec& option, bool as_long) {
  if (as_long || option.short_name == 0) return std::string("--") + option.long_name;
  return std::string("-") + option.short_name;
}

// The test for 0 keeps a code of 0 from matching the first long-only option. Returns null for a
// character that is not in the table, 'h' among them.
const OptionSpec* FindShort(int c) {
  for (const OptionSpec& option : kOptions) {
    if (option.short_name != 0 && option.short_name == c) return &option;
  }
  return nullptr;
}

// Turns a getopt code back into its row: 256 is the first row, lexicon, and 'l' leads to the same
// one through FindShort. Codes outside both ranges give null.
const OptionSpec* OptionOf(int code) {
  if (code >= kLongBase && code < kLongBase + static_cast<int>(std::size(kOptions))) {
    return &kOptions[code - kLongBase];
  }
  return FindShort(code);
}

// A command without a row, such as kHelp or kVersion, gets the first row, so callers should pass
// one that the table lists.
const CommandSpec& SpecOf(Command command) {
  for (const CommandSpec& spec : kCommands) {
    if (spec.command == command) return spec;
  }
  return kCommands[0];
}

// The command words; returns where the options begin. "help" names the command asked about.
size_t ParseCommand(const std::vector<std::string>& args, Arguments& parsed) {
  if (args.empty()) throw UsageError("no command given");
  const std::string& word = args[0];
  if (word == "--help" || word == "-h" || word == "help") {
    parsed.command = Command::kHelp;
    if (word == "help" && args.size() > 1) {
      // The words after "help" are parsed as a command of their own, into a scratch Arguments so
      // that parsed keeps kHelp.
      Arguments asked;
      const size_t used =
          ParseCommand(std::vector<std::string>(args.begin() + 1, args.end()), asked);
      // used + 1 counts "help" itself: "help lexicon info" uses 2 of 3 words and passes, while
      // "help encrypt x" uses 1 of 3 and is refused. "help help" and "help --version" name no
      // command with a usage of its own.
      if (asked.command == Command::kHelp || asked.command == Command::kVersion ||
          used + 1 != args.size()) {
        throw UsageError("help takes one command: help COMMAND");
      }
      parsed.help_for = asked.command;
    } else if (args.size() > 1) {
      throw UsageError("--help takes no operand; try 'torvek-cli help COMMAND'");
    }
    return args.size();
  }
  if (word == "--version") {
    parsed.command = Command::kVersion;
    // Words after --version are not consumed here; ParseArguments refuses them.
    return 1;
  }
  for (const CommandSpec& spec : kCommands) {
    const std::string_view words = spec.words;
    // Tried before the two-word form, so "lexicon info" quoted as a single argument is accepted as
    // well and counts as one word.
    if (words == word) {
      parsed.command = spec.command;
      return 1;
    }
    if (args.size() > 1 && words == word + " " + args[1]) {
      parsed.command = spec.command;
      return 2;
    }
  }
  // Reached when no row matched, so "lexicon" here stands alone or before an unknown second word.
  // Each case gets a message of its own instead of "unknown command".
  if (word == "lexicon") {
    if (args.size() < 2) throw UsageError("lexicon needs one of: info, check, words, create");
    throw UsageError("unknown lexicon command '" + args[1] + "'");
  }
  throw UsageError("unknown command '" + word + "'");
}

// Applies the options from args[next] on and returns the operands. "--" ends the options; "-"
// alone is an operand.
std::vector<std::string> ParseOptions(const std::vector<std::string>& args, size_t next,
                                      Arguments& parsed) {
  // getopt_long skips argv[0], so a program name has to stand there. The copies in words own the
  // characters argv points to: words must not grow or change once the pointers are taken.
  std::vector<std::string> words = {"torvek-cli"};
  words.insert(words.end(), args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  // The closing null that C expects after the last argument. argc does not count it, and the copy
  // of the operands after the loop stops one short of the end because of it.
  argv.push_back(nullptr);

  // '-' first: operands come back in their place (as option 1) and POSIXLY_CORRECT is ignored, so
  // options may follow operands whatever the environment says; ':' then reports a missing value.
  std::string shorts = "-:h";
  std::vector<option> longs;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionSpec& spec = kOptions[i];
    const int has_value = spec.value != nullptr ? required_argument : no_argument;
    // With a null flag pointer getopt_long returns the last member as its result, which is how a
    // long option leads back to its row. getopt_long also takes an unambiguous beginning of a
    // name, "--th" for --threads, so a new option can make a shortening ambiguous that used to
    // work.
    longs.push_back({spec.long_name, has_value, nullptr, kLongBase + static_cast<int>(i)});
    if (spec.short_name != 0) {
      shorts += spec.short_name;
      // A colon after a letter marks an option with a value. With the present table the string
      // ends up as "-:hl:1:2:o:T:rfqcw:".
      if (spec.value != nullptr) shorts += ':';
    }
  }
  longs.push_back({"help", no_argument, nullptr, kHelpOption});
  // getopt_long is given no length; an entry of zeros ends the list.
  longs.push_back({nullptr, 0, nullptr, 0});

  // getopt keeps its state in globals: 0 starts it afresh, as every parse must.
  optind = 0;
  // Keeps getopt from printing messages of its own; the errors reach the user as UsageError.
  opterr = 0;
  const int argc = static_cast<int>(words.size());
  std::vector<std::string> operands;
  for (;;) {
    const int code = getopt_long(argc, argv.data(), shorts.c_str(), longs.data(), nullptr);
    if (code == -1) break;
    if (code == kOperand) {
      operands.emplace_back(optarg);
      continue;
    }
    // optind is at least 1 after a call, so the index is in range. When a value is missing the
    // option was the last word, and this is that word: its leading dashes tell which spelling to
    // show.
    const std::string given = argv[static_cast<size_t>(optind - 1)];
    if (code == kHelpOption) {
      // Parsing goes on after a help request, so an unknown option later in the line is still an
      // error. The command itself stays unchanged for now, because the options that follow are
      // checked against it.
      parsed.help_for = parsed.command;
      continue;
    }
    // Returned for a missing value because the option string has ':' after its '-'; optopt then
    // holds the code of the option concerned.
    if (code == ':') {
      const OptionSpec* option = OptionOf(optopt);
      const bool as_long = given.starts_with("--");
      throw UsageError("option '" + (option ? ShownName(*option, as_long) : given) +
                       "' needs a value");
    }
    if (code == '?') {
      // A flag given a value, or an option that no command knows.
      if (const OptionSpec* option = optopt >= kLongBase ? OptionOf(optopt) : nullptr) {
        throw UsageError("option '" + ShownName(*option, true) + "' takes no value");
      }
      // For an unknown short option optopt is its character, and "-rx" is reported as '-x'. For an
      // unknown long one it is 0, and the whole word is shown.
      const std::string unknown =
          optopt != 0 ? std::string("-") + static_cast<char>(optopt) : given;
      throw UsageError("unknown option '" + unknown + "'");
    }
    // Not null here: operands, help and the two error codes are dealt with above, and the codes
    // left were all built from kOptions.
    const OptionSpec& option = *OptionOf(code);
    // getopt knows the options of all commands at once, so one that belongs elsewhere is caught
    // here: "encrypt --seed 5" is refused before its value is even parsed.
    if (!(option.commands & Bit(parsed.command))) {
      throw UsageError("option '" + ShownName(option, code >= kLongBase) +
                       "' does not belong here");
    }
    // optarg is null for a flag, and a std::string cannot be made from a null pointer. An option
    // given twice is applied twice, so the later value stands.
    option.set(parsed, optarg != nullptr ? optarg : "");
  }
  // What follows "--" is left in argv from optind on.
  operands.insert(operands.end(), argv.begin() + optind, argv.end() - 1);
  return operands;
}

// What a command needs besides its options.
void CheckComplete(std::vector<std::string> operands, Arguments& parsed) {
  const Command command = parsed.command;
  if (command == Command::kKey) {
    if (!operands.empty()) throw UsageError("key takes no operand");
  } else if (operands.empty()) {
    throw UsageError("missing operand");
  } else if (operands.size() > 1 && !(Bit(command) & kPasses)) {
    // The commands that run the passes take several inputs; the lexicon commands take exactly one
    // operand.
    throw UsageError("too many operands");
  }
  parsed.operands = std::move(operands);
  // For commands with a single operand. It keeps its initial value for key, which has none.
  if (!parsed.operands.empty()) parsed.operand = parsed.operands.front();
  for (const OptionSpec& option : kOptions) {
    if ((option.required & Bit(command)) == 0) continue;
    // Emptiness is the test, so an empty value (-l "") counts as not given. Everything other than
    // 'l' is taken for the word list, which the static_assert after the table guarantees.
    const bool given =
        option.short_name == 'l' ? !parsed.lexicon.empty() : !parsed.word_list.empty();
    if (!given) {
      throw UsageError(Format("%s is needed: %s %s",
                              option.short_name == 'l' ? "a lexicon" : "a word list",
                              ShownName(option, false).c_str(), option.value));
    }
  }
  if (Bit(command) & kPasses) {
    const std::vector<std::string>& inputs = parsed.operands;
    const bool has_stdin = std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
    if (has_stdin && inputs.size() > 1) {
      throw UsageError("standard input (-) cannot be one of several inputs");
    }
    // Checked apart from the number of inputs, since a single directory can already stand for many
    // files.
    if (parsed.output && parsed.recursive) {
      throw UsageError("-o cannot name the outputs of -r; each file's goes beside it");
    }
    if (parsed.output && inputs.size() > 1) {
      throw UsageError("-o names the output of a single input; several inputs each get their own");
    }
    // An output that was not given compares unequal to "-", so --remove with the default output
    // name passes.
    if (parsed.remove && (has_stdin || parsed.output == "-")) {
      throw UsageError(has_stdin ? "--remove removes input files; standard input is none"
                                 : "--remove needs an output file to prove the result in; "
                                   "standard output is none");
    }
    // Standard input can be read through once: whichever came first, phrase or data, would take
    // the bytes of the other.
    if (has_stdin && parsed.phrase_file == "-") {
      throw UsageError("standard input cannot carry both the phrase and the input");
    }
  }
  // The other commands do not take these two options, so the test is limited to the one that does.
  if (command == Command::kLexiconCreate && (parsed.chunks < 1 || parsed.tables < 1)) {
    throw UsageError("--chunks and --tables must be at least 1");
  }
  if (parsed.phrase_file && parsed.phrase_fd) {
    throw UsageError("give the phrase by --phrase-file or --phrase-fd, not both");
  }
}

// What a usage line shows of an option.
struct OptionText {
  char short_name;  // 0: long only
  const char* long_name;
  const char* value;  // nullptr for a flag
  const char* help;
};

// Cuts a row down to what is printed, so that OptionLine also serves --help and --version, which
// have no row in the table.
OptionText TextOf(const OptionSpec& option) {
  return {option.short_name, option.long_name, option.value, option.help};
}

// "  -l, --lexicon LEXICON  the lexicon", continuation lines under the text.
std::string OptionLine(const OptionText& option) {
  std::string left = option.short_name != 0 ? std::string("  -") + option.short_name + ", --"
                                            : std::string("  --");
  left += option.long_name;
  if (option.value != nullptr) left += std::string(" ") + option.value;
  constexpr size_t kColumn = 26;
  // The text starts at column 26: "  -l, --lexicon LEXICON" is 23 characters and gets 3 spaces. A
  // left part of 26 or more gets two spaces, which pushes its first line to the right while later
  // lines still start at column 26.
  left += left.size() < kColumn ? std::string(kColumn - left.size(), ' ') : "  ";
  std::string line;
  std::string_view text = option.help;
  for (bool first = true; !text.empty(); first = false) {
    const size_t end = std::min(text.find('\n'), text.size());
    line += (first ? left : std::string(kColumn, ' ')) + std::string(text.substr(0, end)) + "\n";
    // Drops the line and its newline. The last line has no newline, and the min keeps
    // remove_prefix from being asked for more characters than there are, which is undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return line;
}

// "encrypt -l FILE [-1 N] ... INPUT...".
std::string Synopsis(const CommandSpec& spec) {
  std::string text = std::string("torvek-cli ") + spec.words;
  // Two rounds over the table, so that the required options come first and bare, then the optional
  // ones in brackets, each group in table order.
  for (const bool required : {true, false}) {
    for (const OptionSpec& option : kOptions) {
      if (!(option.commands & Bit(spec.command))) continue;
      if (((option.required & Bit(spec.command)) != 0) != required) continue;
      std::string shown = ShownName(option, false);
      if (option.value != nullptr) shown += std::string(" ") + option.value;
      // Wrapped relies on these brackets to keep an option and its value on one line.
      text += required ? " " + shown : " [" + shown + "]";
    }
  }
  if (*spec.operands != '\0') text += std::string(" ") + spec.operands;
  return text;
}

// Wraps a synopsis at 80 columns, later lines under the command's first word.
std::string Wrapped(const std::string& lead, const std::string& synopsis) {
  std::string out = lead;
  // After "Usage: " (7 characters) and "torvek-cli " (11) later lines start at column 18, under
  // the command word.
  const size_t indent = lead.size() + std::string("torvek-cli ").size();
  size_t column = lead.size();
  size_t at = 0;
  while (at < synopsis.size()) {
    size_t end = synopsis.find(' ', at);
    if (end == std::string::npos) end = synopsis.size();
    // An optional group stays whole: "[-1 N]" is two words.
    if (synopsis[at] == '[') end = synopsis.find(']', at) + 1;
    const std::string word = synopsis.substr(at, end - at);
    // The 1 is the space before the word: at column 70 a word of 9 characters fills the line to 80
    // exactly, and one of 10 moves down. At the indent itself no break is made, so a word too long
    // for any line does not leave an empty one before it.
    if (column > indent && column + 1 + word.size() > 80) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (at > 0) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    // Steps over the one space between words; at the end of the text there is none to skip, and
    // the loop stops.
    at = end < synopsis.size() ? end + 1 : end;
  }
  return out + "\n";
}

constexpr const char* kPhraseSources =
    "The phrase comes from --phrase-file FILE (- for standard input), --phrase-fd N,\n"
    "the environment variable TORVEK_PHRASE, or a prompt on the terminal (twice when\n"
    "encrypting). It is never taken from the command line, where others could read\n"
    "it.\n";

constexpr const char* kExitStatus =
    "Exit status: 0 on success, 1 on failure (of any one input), 2 on wrong usage.\n";

}  // namespace

// The name serves the error message alone. The bound of 99999 is checked before the cast, so the
// value fits an int32_t.
int32_t ParsePassValue(const std::string& name, const std::string& text) {
  return static_cast<int32_t>(ParseUnsigned(name, text, 99999));
}

// Runs the three stages in order: the command word, then the options, which are checked against
// that command, then the rules between options and operands, which need all of them read.
Arguments ParseArguments(const std::vector<std::string>& args) {
  Arguments parsed;
  const size_t next = ParseCommand(args, parsed);
  if (parsed.command == Command::kHelp || parsed.command == Command::kVersion) {
    // "--version" has to be checked here because ParseCommand reports one word used however many
    // there are; for help it has dealt with the rest already.
    if (parsed.command == Command::kVersion && args.size() > 1) {
      throw UsageError("--version takes no operand");
    }
    return parsed;
  }
  std::vector<std::string> operands = ParseOptions(args, next, parsed);
  // Comes before CheckComplete, so "encrypt --help" works without a lexicon or an input.
  if (parsed.help_for) {
    parsed.command = Command::kHelp;
    return parsed;
  }
  CheckComplete(std::move(operands), parsed);
  return parsed;
}

// With a command, its own synopsis, summary and options; without one, the synopses of all commands
// and each option once. A command passed here should have a row in kCommands, or SpecOf answers
// with the first.
std::string Usage(std::optional<Command> command) {
  if (command) {
    const CommandSpec& spec = SpecOf(*command);
    std::string text = Wrapped("Usage: ", Synopsis(spec)) + "\n" + spec.summary + "\n\nOptions:\n";
    for (const OptionSpec& option : kOptions) {
      if (option.commands & Bit(*command)) {
        text += OptionLine(TextOf(option));
      }
    }
    text += OptionLine({'h', "help", nullptr, "this usage"});
    if (Bit(*command) & kPhrase) text += std::string("\n") + kPhraseSources;
    if (Bit(*command) & kPasses) text += "INPUT may be - for standard input, as the only input.\n";
    return text + "\n" + kExitStatus;
  }
  std::string text;
  for (const CommandSpec& spec : kCommands) {
    // The seven spaces are as wide as "Usage: ", so the synopses line up and wrap at the same
    // column.
    text += Wrapped(text.empty() ? "Usage: " : "       ", Synopsis(spec));
  }
  text += Wrapped("       ", "torvek-cli help [COMMAND] | --help | --version");
  text +=
      "\n"
      "Encrypts or decrypts files with a key stream assembled from a mnemonic phrase\n"
      "whose words are looked up in a lexicon (.TLex). Decrypting with the same\n"
      "lexicon, phrase and start indices restores a file; a wrong phrase or index gives\n"
      "other bytes; a decrypted result that looks wrong or cannot be judged is refused\n"
      "(--keep-anyway keeps it).\n"
      "\nOptions (each belongs to the commands that list it above):\n";
  for (const OptionSpec& option : kOptions) {
    text += OptionLine(TextOf(option));
  }
  text += OptionLine({'h', "help", nullptr,
                      "this summary; COMMAND --help or help COMMAND\n"
                      "shows one command's usage"});
  text += OptionLine({0, "version", nullptr, "the version"});
  return text + "\n" + kPhraseSources + "\n" + kExitStatus;
}

// The names come from the parser's own table, with the two options added that are handled outside
// it: --help, known to ParseOptions separately, and --version, which ParseCommand takes as the
// first word.
std::vector<OptionName> OptionNames() {
  std::vector<OptionName> names;
  for (const OptionSpec& option : kOptions) names.push_back({option.short_name, option.long_name});
  names.push_back({'h', "help"});
  names.push_back({0, "version"});
  return names;
}

}  // namespace torvek::cli
