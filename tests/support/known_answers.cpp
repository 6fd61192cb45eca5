// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the known answers, making their lexicons and inputs, and hashing results.
#include "known_answers.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "lexicon/key_assembly.h"

// Reads the cipher's known answers from a text file and makes what is needed to check them:
// inputs, SHA-256 hashes, lexicons and keys. KnownAnswers::Get parses the file on its first call
// and shares the result. KnownLexicons takes its list from there, writes each word list to a file
// and runs torvek-cli to build the lexicon; a key is assembled from one only when asked for. Lines
// that do not parse and failed runs of torvek-cli end in std::runtime_error.
extern char** environ;

namespace torvek::testing {
namespace {

[[noreturn]] void Malformed(const std::string& line) {
  throw std::runtime_error(std::string(TORVEK_KNOWN_ANSWERS) + ": cannot read line \"" + line +
                           "\"");
}

KnownAnswers Parse() {
  std::ifstream file(TORVEK_KNOWN_ANSWERS);
  if (!file) {
    throw std::runtime_error(std::string("cannot open ") + TORVEK_KNOWN_ANSWERS);
  }
  KnownAnswers all;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "lexicon") {
      KnownLexicon lexicon;
      fields >> lexicon.name >> lexicon.seed >> lexicon.tables_per_chunk >> lexicon.chunks_per_word;
      for (std::string word; fields >> word;) lexicon.words.push_back(word);
      // A number that does not parse leaves the stream failed, so the loop above reads no word and
      // the empty list reports the line. Testing the stream itself would not do, as the loop
      // always ends by failing it.
      if (fields.bad() || lexicon.words.empty()) Malformed(line);
      all.lexicons.push_back(std::move(lexicon));
    } else if (kind == "key") {
      KnownKey key;
      fields >> key.name >> key.lexicon >> key.tables >> key.sha256;
      // The phrase is the rest of the line after one blank, blanks and punctuation kept.
      if (!fields || fields.get() != ' ') Malformed(line);
      std::getline(fields, key.phrase);
      if (key.phrase.empty()) Malformed(line);
      all.keys.push_back(std::move(key));
    } else if (kind == "answer") {
      KnownAnswer answer;
      fields >> answer.key >> answer.pass1 >> answer.pass2 >> answer.input >> answer.size >>
          answer.input_sha256 >> answer.cipher_sha256;
      if (!fields) Malformed(line);
      all.answers.push_back(std::move(answer));
    } else {
      Malformed(line);
    }
  }
  // With no answers, a test that loops over them would pass without checking anything.
  if (all.answers.empty()) Malformed("(no answer in the file)");
  return all;
}

// SplitMix64, as the generator's random inputs take it.
uint64_t NextSplitMix64(uint64_t& state) {
  // The caller keeps the state, which wraps modulo 2^64, so successive calls continue one
  // sequence.
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Appends whole units until the size is reached, then cuts the surplus. For "lines" and size 100,
// two lines of 51 bytes make 102 and two bytes go; for "random:5" and size 10, two 8-byte values
// make 16 and six go.
std::string InputOf(const std::string& kind, int64_t size) {
  const auto length = static_cast<size_t>(size);
  std::string bytes;
  bytes.reserve(length + 64);
  if (kind == "zeros") {
    bytes.assign(length, '\0');
  } else if (kind.starts_with("random:")) {
    uint64_t state = std::stoull(kind.substr(7));
    while (bytes.size() < length) {
      const uint64_t value = NextSplitMix64(state);
      // Low byte first, whatever the machine's byte order, so that the hashes agree everywhere.
      for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<char>(value >> (8 * b)));
    }
  } else if (kind == "lines") {
    for (int number = 1; bytes.size() < length; ++number) {
      char line[64];
      std::snprintf(line, sizeof line, "%05d The quick brown fox jumps over the lazy dog.\n",
                    number);
      bytes += line;
    }
  } else if (kind == "refrain") {
    while (bytes.size() < length) bytes += "All work and no play makes Jack a dull boy.\n";
  } else {
    throw std::runtime_error("no input of the kind " + kind);
  }
  bytes.resize(length);
  return bytes;
}

// Runs torvek-cli with the arguments, its output thrown away; throws unless it succeeds.
void RunCli(const std::vector<std::string>& args) {
  std::vector<std::string> words = args;
  // The program's path becomes argv[0]. It goes in before the pointers are taken, since an
  // insertion may move the strings and leave argv dangling.
  words.insert(words.begin(), TORVEK_CLI);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, TORVEK_CLI, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // posix_spawn returns its error, and then there is no child to wait for, so the order of these
  // tests matters. WEXITSTATUS has a meaning only after WIFEXITED; a child ended by a signal
  // counts as failed.
  if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::string command = "torvek-cli";
    for (const std::string& arg : args) command += " " + arg;
    throw std::runtime_error(command + " failed");
  }
}

}  // namespace

std::string KnownAnswer::Label() const {
  return key + ", start indices " + std::to_string(pass1) + " and " + std::to_string(pass2) + ", " +
         input + ", " + std::to_string(size) + " bytes";
}

const KnownAnswers& KnownAnswers::Get() {
  // Initialised once even with several threads; if Parse throws, the next call parses again.
  static const KnownAnswers all = Parse();
  return all;
}

const KnownKey& KnownAnswers::Key(const std::string& name) const {
  for (const KnownKey& key : keys) {
    if (key.name == name) return key;
  }
  throw std::runtime_error("no known key " + name);
}

std::string Sha256(const void* data, size_t size) {
  const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
      g_checksum_new(G_CHECKSUM_SHA256), &g_checksum_free);
  g_checksum_update(checksum.get(), static_cast<const guchar*>(data), static_cast<gssize>(size));
  // The string belongs to the checksum, so it is copied into the result before the checksum is
  // freed.
  return g_checksum_get_string(checksum.get());
}

std::string Sha256(const ByteBuffer& bytes) {
  return Sha256(bytes.Data(), static_cast<size_t>(bytes.Size()));
}

std::string KnownInputText(const KnownAnswer& answer) { return InputOf(answer.input, answer.size); }

ByteBuffer KnownInput(const KnownAnswer& answer) {
  const std::string bytes = KnownInputText(answer);
  ByteBuffer buffer;
  buffer.SetSize(static_cast<int64_t>(bytes.size()));
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), buffer.Data());
  return buffer;
}

KnownLexicons::KnownLexicons(const std::string& directory) {
  for (const KnownLexicon& lexicon : KnownAnswers::Get().lexicons) {
    std::string words;
    for (const std::string& word : lexicon.words) words += word + "\n";
    const std::string list = directory + "/" + lexicon.name + ".txt";
    // The temporary stream closes at the end of the statement, so the list is written out before
    // torvek-cli runs.
    std::ofstream(list) << words;
    const std::string path = directory + "/" + lexicon.name + ".TLex";
    RunCli({"lexicon", "create", path, "-w", list, "--seed", std::to_string(lexicon.seed),
            "--tables", std::to_string(lexicon.tables_per_chunk), "--chunks",
            std::to_string(lexicon.chunks_per_word)});
    paths_[lexicon.name] = path;
  }
}

// Throws std::out_of_range for a lexicon that the constructor did not make.
const std::string& KnownLexicons::PathOf(const std::string& lexicon) const {
  return paths_.at(lexicon);
}

// Keys are cached by name alone. Elements of a std::map stay in place as others are added, so
// references returned earlier remain valid.
const ByteBuffer& KnownLexicons::KeyOf(const KnownKey& key) {
  auto found = keys_.find(key.name);
  if (found == keys_.end()) {
    found = keys_.emplace(key.name, AssembleKey(key.phrase, PathOf(key.lexicon))).first;
  }
  return found->second;
}

}  // namespace torvek::testing
