// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypting and decrypting files and streams in bounded memory, one atomic output per input.
#include "cli/cipher_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_error.h"
#include "base/input_file.h"
#include "base/process_start.h"
#include "cipher/encrypted_name.h"
#include "cipher/file_cipher.h"
#include "cli/phrase_input.h"
#include "cli/progress_line.h"
#include "cli/temporary_spool.h"
#include "cli/terminal_text.h"
#include "lexicon/key_preparation.h"
#include "plausibility/plausibility_check.h"

namespace torvek::cli {
namespace {

constexpr const char* kStandardOutput = "standard output";

// One input and where its result goes ("-": standard output).
struct Job {
  std::string input;
  std::string output;
};

std::string OutputName(const std::string& input, const Arguments& arguments,
                       CipherDirection direction) {
  if (arguments.output) return *arguments.output;
  if (input == "-") return "-";
  if (direction == CipherDirection::kEncrypt) return input + std::string(kEncryptedExtension);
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
  bool is_file = false;  // a file of its own, not a spool of a stream
  // What a new output gets before the umask: the input's own bits, as cp gives them.
  mode_t new_mode = 0666;
};

Input OpenInput(const std::string& path) {
  Input input;
  if (path == "-") {
    if (StandardStreamWasClosed(STDIN_FILENO)) throw StreamReadError("standard input", EBADF);
    input.fd = SpoolToUnnamedFile(STDIN_FILENO, "standard input", input.size);
    return input;
  }
  InputFile file = OpenInputFile(path);
  input.info = file.info;
  input.is_file = true;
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
    // another count of bytes than their size: they are read to their end first.
    input.fd = SpoolToUnnamedFile(file.fd.Get(), "\"" + path + "\"", input.size);
  }
  return input;
}

// Refuses at once what no -f may replace (a directory), and without -f whatever stands at the
// output's name, a dangling link included, as cp does. With -f the atomic file checks the rest.
void CheckOutput(const Job& job, const Arguments& arguments, const Input& input) {
  struct stat link {};
  if (::lstat(job.output.c_str(), &link) != 0) return;
  struct stat target {};
  const bool resolves = ::stat(job.output.c_str(), &target) == 0;
  if (resolves && S_ISDIR(target.st_mode)) throw CreateFileError(job.output, EISDIR);
  if (arguments.force) return;
  if (!resolves) {
    throw Exception(
        Format("\"%s\" is a symbolic link that leads nowhere; use -f to replace the "
               "link.",
               job.output.c_str()));
  }
  const std::string_view reason = NotRegularReason(target.st_mode);
  if (!reason.empty()) throw CreateFileError(job.output, std::string(reason));
  const bool same =
      input.is_file && target.st_dev == input.info.st_dev && target.st_ino == input.info.st_ino;
  throw Exception(Format(same ? "\"%s\" is the input file; use -f to replace it."
                              : "\"%s\" exists; use -f to replace it.",
                         job.output.c_str()));
}

// An input opened and its output made, the work not yet done.
struct Prepared {
  Input input;
  std::unique_ptr<AtomicFile> file;  // none for standard output
};

Prepared Prepare(const Job& job, const Arguments& arguments) {
  Prepared prepared{OpenInput(job.input), nullptr};
  if (job.output != "-") {
    CheckOutput(job, arguments, prepared.input);
    // Without -f nothing is replaced, not even a file that appears while the work goes on.
    prepared.file = std::make_unique<AtomicFile>(
        job.output,
        arguments.force ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kRefuse,
        prepared.input.new_mode);
  }
  return prepared;
}

void Report(const Exception& error) {
  const auto* stream = dynamic_cast<const EStreamError*>(&error);
  std::fprintf(stderr, "torvek-cli: %s\n",
               TerminalText(stream != nullptr ? stream->Detail() : error.Message()).c_str());
}

// Tells of phrase words that add nothing to the key; --strict refuses them before anything is
// written. Only counted, since the words are the secret.
void ReportMissingWords(int64_t count, const Arguments& arguments, CipherDirection direction) {
  const bool one = count == 1;
  const std::string words = Format("%lld word%s of the phrase %s not in the lexicon \"%s\"",
                                   static_cast<long long>(count), one ? "" : "s",
                                   one ? "is" : "are", arguments.lexicon.c_str());
  if (arguments.strict) {
    throw Exception(Format("%s and would add nothing to the key; nothing was written (--strict).",
                           words.c_str()));
  }
  const char* adds = one ? "adds" : "add";
  const std::string warning =
      direction == CipherDirection::kEncrypt
          ? Format(
                "%s and %s nothing to the key; only the phrase as typed will decrypt the "
                "result (--strict refuses such a phrase).",
                words.c_str(), adds)
          : Format(
                "%s and %s nothing to the key; unless the file was encrypted with the phrase "
                "typed just so, the result will be wrong (--strict refuses such a phrase).",
                words.c_str(), adds);
  std::fprintf(stderr, "torvek-cli: warning: %s\n", TerminalText(warning).c_str());
}

// The key of the phrase, read once for every input; the phrase itself is wiped on the way out.
ByteBuffer ReadKey(const Arguments& arguments, CipherDirection direction) {
  int64_t missing_words = 0;
  const OccurrenceObserver count_missing = [&missing_words](const WordOccurrence& taken) {
    if (taken.bytes == 0) ++missing_words;
  };
  ByteBuffer key;
  try {
    const ByteBuffer phrase = ReadPhrase(arguments, direction == CipherDirection::kEncrypt);
    key = ReadingLexicon(arguments.lexicon, [&] {
      return PrepareKey(std::string_view(reinterpret_cast<const char*>(phrase.Data()),
                                         static_cast<size_t>(phrase.Size())),
                        arguments.lexicon, direction, count_missing);
    });
  } catch (const EKeyRefused&) {
    // Missing words may be why the key was refused: they are told first.
    if (missing_words > 0) ReportMissingWords(missing_words, arguments, direction);
    throw;
  }
  if (missing_words > 0) ReportMissingWords(missing_words, arguments, direction);
  return key;
}

// The first bytes of a file, as a judgement wants them: fewer when the file has fewer.
std::vector<uint8_t> FirstBytes(int fd, int64_t size, size_t wanted, const std::string& name) {
  std::vector<uint8_t> bytes(std::min(static_cast<size_t>(std::max<int64_t>(size, 0)), wanted));
  if (!ReadFully(fd, bytes.data(), static_cast<int64_t>(bytes.size()), 0)) {
    throw StreamReadError(name, errno);
  }
  return bytes;
}

// The type a decrypted result should have, by the name it gets: the output's, or for standard
// output the input's without .Tv2 (none for standard input).
std::string ExpectedName(const Job& job) {
  if (job.output != "-") return job.output;
  if (job.input == "-" || !job.input.ends_with(kEncryptedExtension)) return {};
  return job.input.substr(0, job.input.size() - kEncryptedExtension.size());
}

// A judgement of the source or the result that warns, or with --strict refuses before anything is
// written. With several inputs the warning names the one it is about.
void Tell(const std::optional<std::string>& verdict, const Job& job, bool several,
          const Arguments& arguments) {
  if (!verdict) return;
  const std::string about = several ? "\"" + job.input + "\": " : std::string();
  if (arguments.strict) throw Exception(about + *verdict + " Nothing was written (--strict).");
  std::fprintf(stderr, "torvek-cli: warning: %s\n", TerminalText(about + *verdict).c_str());
}

std::string Label(const Job& job, size_t index, size_t count) {
  if (count == 1) return {};
  return Format("[%zu/%zu] %s", index + 1, count, TerminalText(job.input).c_str());
}

// One input's run: a source that looks encrypted already is told of before the work, a result
// that does not look like what its name promises before it is committed.
void Transform(Prepared& prepared, const Job& job, bool several, const ByteBuffer& key,
               const Arguments& arguments, CipherDirection direction, ProgressLine& progress) {
  auto report = [&](int64_t done, int64_t total) { progress.Update(done, total); };
  const Input& input = prepared.input;
  const bool encrypt = direction == CipherDirection::kEncrypt;
  // Made now, so that its libraries load on a thread of their own while the passes run.
  const std::unique_ptr<PlausibilityCheck> check =
      encrypt ? PlausibilityCheck::ForEncryptionSource(job.input)
              : PlausibilityCheck::ForDecryptedResult(ExpectedName(job));
  if (encrypt && check->SampleBytes() > 0) {
    Tell(check->Judge(FirstBytes(input.fd.Get(), input.size, check->SampleBytes(), job.input)), job,
         several, arguments);
  }
  FileDescriptor spool;
  if (prepared.file == nullptr) spool = CreateSpoolFile();
  const int result = prepared.file != nullptr ? prepared.file->Descriptor() : spool.Get();
  const std::string result_name = prepared.file != nullptr ? job.output : "the result";
  CipherStream({input.fd.Get(), job.input, result, result_name}, input.size, key, arguments.pass1,
               arguments.pass2, direction, report);
  if (!encrypt && check->SampleBytes() > 0) {
    Tell(check->Judge(FirstBytes(result, input.size, check->SampleBytes(), result_name)), job,
         several, arguments);
  }
  progress.Finish();
  if (prepared.file != nullptr) {
    prepared.file->Commit();
  } else {
    CopyOut(result, input.size, STDOUT_FILENO, kStandardOutput);
  }
}

}  // namespace

Exception LexiconReadError(const std::string& path, const Exception& error) {
  if (error.Message().find('"' + path + '"') != std::string::npos) return error;
  return Exception(
      Format("The lexicon \"%s\" cannot be read: %s", path.c_str(), error.Message().c_str()));
}

void CheckLexiconPath(const std::string& path) {
  struct stat info {};
  const std::string reason = ::stat(path.c_str(), &info) != 0
                                 ? std::string(std::strerror(errno))
                                 : std::string(NotRegularReason(info.st_mode));
  if (!reason.empty()) {
    throw Exception(
        Format("The lexicon \"%s\" cannot be opened: %s", path.c_str(), reason.c_str()));
  }
}

int RunCipherCommand(const Arguments& arguments) {
  const CipherDirection direction = arguments.command == Command::kEncrypt
                                        ? CipherDirection::kEncrypt
                                        : CipherDirection::kDecrypt;
  CheckLexiconPath(arguments.lexicon);
  std::vector<Job> jobs;
  for (const std::string& input : arguments.operands) {
    jobs.push_back({input, OutputName(input, arguments, direction)});
  }
  if (jobs.size() == 1 && jobs[0].output == "-") {
    if (::isatty(STDOUT_FILENO)) {
      throw UsageError("refusing to write binary output to a terminal; give -o OUTPUT");
    }
    if (StandardStreamWasClosed(STDOUT_FILENO)) throw StreamWriteError(kStandardOutput, EBADF);
  }

  // Everything that can be known before the phrase is asked for is found now: an input that cannot
  // be read, an output that may not be made. A single input stays prepared; of several, each is
  // prepared again in its turn, so that no more than two files are open at a time.
  int failures = 0;
  std::vector<bool> viable(jobs.size(), false);
  std::optional<Prepared> single;
  for (size_t k = 0; k < jobs.size(); ++k) {
    try {
      Prepared prepared = Prepare(jobs[k], arguments);
      if (jobs.size() == 1) single.emplace(std::move(prepared));
      viable[k] = true;
    } catch (const Exception& error) {
      Report(error);
      ++failures;
    }
  }
  if (failures == static_cast<int>(jobs.size())) return 1;

  const ByteBuffer key = ReadKey(arguments, direction);
  ProgressLine progress(!arguments.quiet && ::isatty(STDERR_FILENO));
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (!viable[k]) continue;
    try {
      Prepared prepared = single ? std::move(*single) : Prepare(jobs[k], arguments);
      progress.SetLabel(Label(jobs[k], k, jobs.size()));
      Transform(prepared, jobs[k], jobs.size() > 1, key, arguments, direction, progress);
    } catch (const Exception& error) {
      progress.Finish();
      Report(error);
      ++failures;
    }
  }
  return failures > 0 ? 1 : 0;
}

}  // namespace torvek::cli
