// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypting and decrypting files and streams in bounded memory, replacing outputs atomically.
#include "cli/cipher_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/atomic_file.h"
#include "base/file_error.h"
#include "base/input_file.h"
#include "cipher/encrypted_name.h"
#include "cipher/file_cipher.h"
#include "cli/not_dumpable.h"
#include "cli/phrase_input.h"
#include "cli/progress_line.h"
#include "cli/temporary_spool.h"
#include "cli/terminal_text.h"
#include "lexicon/key_preparation.h"

namespace torvek::cli {
namespace {

std::string OutputName(const Arguments& arguments, bool encrypt) {
  if (arguments.output) return *arguments.output;
  const std::string& input = arguments.input;
  if (input == "-") return "-";
  if (encrypt) return input + std::string(kEncryptedExtension);
  if (input.size() > kEncryptedExtension.size() && input.ends_with(kEncryptedExtension)) {
    return input.substr(0, input.size() - kEncryptedExtension.size());
  }
  throw UsageError("cannot name the output: '" + input + "' does not end in " +
                   std::string(kEncryptedExtension) + "; give -o OUTPUT");
}

struct Input {
  FileDescriptor fd;
  int64_t size = 0;
  struct stat info {};
  // What a new output gets before the umask: the input's own bits, as cp gives them.
  mode_t new_mode = 0666;
};

Input OpenInput(const std::string& path) {
  Input input;
  if (path == "-") {
    input.fd = SpoolToUnnamedFile(STDIN_FILENO, "standard input", input.size);
    return input;
  }
  InputFile file = OpenInputFile(path);
  input.info = file.info;
  // /dev/zero and its kind never end: spooling one would fill the disk.
  if (S_ISDIR(file.info.st_mode) || S_ISCHR(file.info.st_mode) || S_ISBLK(file.info.st_mode)) {
    RequireRegularFile(file, path);
  }
  if (file.IsRegular()) input.new_mode = file.info.st_mode & 0777;
  if (file.IsRegular() && file.SizeIsLength()) {
    input.size = file.info.st_size;
    input.fd = std::move(file.fd);
  } else {
    // Pipes can be read only once and have no size, and the pseudo files of /proc and /sys give
    // another count of bytes than their size: they are spooled first.
    input.fd = SpoolToUnnamedFile(file.fd.Get(), "\"" + path + "\"", input.size);
  }
  return input;
}

// Refuses to replace what only -f may replace, and what is no file at all.
void CheckOutput(const std::string& output, const Arguments& arguments, const Input& input) {
  struct stat existing {};
  if (::stat(output.c_str(), &existing) != 0) return;
  if (!S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    throw Exception(
        Format("\"%s\" is not a regular file; torvek-cli writes only files (-o - "
               "writes to standard output).",
               output.c_str()));
  }
  if (arguments.force) return;
  const bool same = arguments.input != "-" && existing.st_dev == input.info.st_dev &&
                    existing.st_ino == input.info.st_ino;
  throw Exception(Format(same ? "\"%s\" is the input file; use -f to replace it."
                              : "\"%s\" exists; use -f to replace it.",
                         output.c_str()));
}

// Tells, when encrypting, of phrase words that add nothing to the key; --strict refuses them before
// anything is written.
void ReportMissingWords(int64_t count, const Arguments& arguments) {
  const bool one = count == 1;
  const std::string words = Format("%lld word%s of the phrase %s not in the lexicon \"%s\"",
                                   static_cast<long long>(count), one ? "" : "s",
                                   one ? "is" : "are", arguments.lexicon.c_str());
  if (arguments.strict) {
    throw Exception(Format("%s and would add nothing to the key; nothing was written (--strict).",
                           words.c_str()));
  }
  std::fprintf(stderr,
               "torvek-cli: warning: %s and %s nothing to the key; only the phrase as typed will "
               "decrypt the result (--strict refuses such a phrase).\n",
               TerminalText(words).c_str(), one ? "adds" : "add");
}

}  // namespace

Exception LexiconReadError(const std::string& path, const Exception& error) {
  if (error.Message().find('"' + path + '"') != std::string::npos) return error;
  return Exception(
      Format("The lexicon \"%s\" cannot be read: %s", path.c_str(), error.Message().c_str()));
}

void CheckLexiconPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw Exception(
        Format("The lexicon \"%s\" cannot be opened: %s", path.c_str(), ::strerror(errno)));
  }
  if (S_ISDIR(info.st_mode)) {
    throw Exception(Format("The lexicon \"%s\" is a directory, not a lexicon file.", path.c_str()));
  }
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || S_ISCHR(info.st_mode)) {
    throw Exception(Format("The lexicon \"%s\" is not a regular file.", path.c_str()));
  }
}

int RunCipherCommand(const Arguments& arguments) {
  const bool encrypt = arguments.command == Command::kEncrypt;
  const CipherDirection direction = encrypt ? CipherDirection::kEncrypt : CipherDirection::kDecrypt;
  CheckLexiconPath(arguments.lexicon);
  const std::string output = OutputName(arguments, encrypt);
  const bool to_stdout = output == "-";
  if (to_stdout && ::isatty(STDOUT_FILENO)) {
    throw UsageError("refusing to write binary output to a terminal; give -o OUTPUT");
  }
  if (arguments.input == "-" && arguments.phrase_file == "-") {
    throw UsageError("standard input cannot carry both the phrase and the input");
  }

  Input input = OpenInput(arguments.input);
  // The output is made (without a name) before the phrase is asked for, so that whatever keeps it
  // from being replaced is told before the user types.
  std::optional<AtomicFile> file;
  if (!to_stdout) {
    CheckOutput(output, arguments, input);
    file.emplace(output, AtomicFile::Existing::kReplace, input.new_mode);
  }

  const NotDumpable not_dumpable;
  ByteBuffer key;
  // Occurrences of words that add nothing to the key: a misspelt word makes a key that the phrase
  // as meant can never reproduce. Only counted, since the words are the secret.
  int64_t missing_words = 0;
  const OccurrenceObserver count_missing = [&missing_words](const WordOccurrence& taken) {
    if (taken.bytes == 0) ++missing_words;
  };
  try {
    const ByteBuffer phrase = ReadPhrase(arguments, encrypt);
    key = ReadingLexicon(arguments.lexicon, [&] {
      return PrepareKey(std::string_view(reinterpret_cast<const char*>(phrase.Data()),
                                         static_cast<size_t>(phrase.Size())),
                        arguments.lexicon, direction,
                        encrypt ? count_missing : OccurrenceObserver());
    });
  } catch (const EKeyRefused&) {
    // Missing words may be why the key was refused: they are told first.
    if (missing_words > 0) ReportMissingWords(missing_words, arguments);
    throw;
  }
  if (missing_words > 0) ReportMissingWords(missing_words, arguments);

  ProgressLine progress(!arguments.quiet && ::isatty(STDERR_FILENO));
  auto report = [&](int64_t done, int64_t total) { progress.Update(done, total); };
  if (to_stdout) {
    const FileDescriptor result = CreateSpoolFile();
    CipherStream({input.fd.Get(), arguments.input, result.Get(), "the result"}, input.size, key,
                 arguments.pass1, arguments.pass2, direction, report);
    progress.Finish();
    CopyOut(result.Get(), input.size, STDOUT_FILENO, "standard output");
  } else {
    CipherStream({input.fd.Get(), arguments.input, file->Descriptor(), output}, input.size, key,
                 arguments.pass1, arguments.pass2, direction, report);
    file->Commit();
    progress.Finish();
  }
  return 0;
}

}  // namespace torvek::cli
