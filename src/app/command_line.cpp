// SPDX-License-Identifier: GPL-3.0-or-later
// Parsed by getopt_long, as torvek-cli's options are.
#include "app/command_line.h"

#include <getopt.h>

namespace torvek {
namespace {

// An option's name as given, for the terminal: options are printable ASCII, and any other byte,
// which a terminal might obey rather than show, is written as \xHH.
std::string Shown(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      constexpr char kDigits[] = "0123456789abcdef";
      shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return shown;
}

// What getopt_long refused in the argument `given`: a flag given a value, or an unknown option.
std::string Problem(const std::string& given) {
  if (given.starts_with("--")) {
    const std::string name = given.substr(0, given.find('='));
    return "option '" + Shown(name) + "'" + (optopt != 0 ? " takes no value" : " is unknown");
  }
  return "option '-" + Shown(std::string(1, static_cast<char>(optopt))) + "' is unknown";
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"torvek"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  constexpr int kVersion = 256;
  const option longs[] = {{"help", no_argument, nullptr, 'h'},
                          {"version", no_argument, nullptr, kVersion},
                          {nullptr, 0, nullptr, 0}};
  WindowCommandLine line;
  // getopt keeps its state in globals: 0 starts it afresh.
  optind = 0;
  opterr = 0;
  const int argc = static_cast<int>(words.size());
  for (int code; (code = getopt_long(argc, argv.data(), "h", longs, nullptr)) != -1;) {
    if (code == 'h') {
      line.action = WindowCommandLine::Action::kHelp;
    } else if (code == kVersion) {
      if (line.action != WindowCommandLine::Action::kHelp) {
        line.action = WindowCommandLine::Action::kVersion;
      }
    } else if (line.problem.empty()) {
      line.problem = Problem(argv[static_cast<size_t>(optind - 1)]);
    }
  }
  if (line.action != WindowCommandLine::Action::kRun) {
    line.problem.clear();
    return line;
  }
  if (!line.problem.empty()) {
    line.action = WindowCommandLine::Action::kWrongUsage;
    return line;
  }
  // getopt_long moved the operands behind the options in argv, not in words.
  line.files.assign(argv.begin() + optind, argv.end() - 1);
  return line;
}

std::string WindowUsage() {
  return "Usage: torvek [--] [FILE...]\n"
         "       torvek --help | --version\n"
         "\n"
         "Opens the window \"Torvek V2 Cipher Engine\", which encrypts or decrypts a file\n"
         "with a key stream assembled from a mnemonic phrase whose words are looked up in\n"
         "a lexicon (.TLex). Each FILE is taken as if chosen in its dialog once the window\n"
         "is shown: a .TLex file as the lexicon, any other as the file to encrypt or\n"
         "decrypt.\n"
         "\n"
         "Options:\n"
         "  -h, --help     this summary, on standard output; no window opens\n"
         "      --version  the version, on standard output; no window opens\n"
         "  --             ends the options: every later argument is a FILE\n"
         "\n"
         "The toolkit's own options, such as --display DISPLAY, are taken first.\n"
         "torvek-cli does the same work on the command line, for scripts and large files.\n"
         "\n"
         "Exit status: 0 when the window is closed (or after --help and --version),\n"
         "1 when the window cannot be made, 2 on wrong usage.\n";
}

}  // namespace torvek
