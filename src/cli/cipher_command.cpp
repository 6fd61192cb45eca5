// SPDX-License-Identifier: GPL-3.0-or-later
// Encrypting and decrypting files and streams in bounded memory, one atomic output per input.
//
// A command runs in two rounds. Before the phrase is asked for, everything that can be known is
// found: each input is opened (a stream is read once, into a spool kept for the run), each
// output is checked, every output is compared with every input and with the other outputs, and a
// source that looks encrypted already is told. Then, with the key, each input is transformed
// into its output, and a decrypted result that does not look like what its name promises is
// refused unless the user keeps it.
#include "cli/cipher_command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "base/atomic_file.h"
#include "base/directory_entry.h"
#include "base/encrypted_name.h"
#include "base/file_error.h"
#include "base/file_head.h"
#include "base/input_file.h"
#include "base/output_place.h"
#include "base/process_start.h"
#include "cipher/file_cipher.h"
#include "cli/input_tree.h"
#include "cli/phrase_input.h"
#include "cli/progress_line.h"
#include "cli/temporary_spool.h"
#include "cli/terminal_text.h"
#include "judge/client/plausibility_check.h"
#include "lexicon/key_preparation.h"
#include "lexicon/lexicon_file.h"
#include "lexicon/lexicon_reader.h"

namespace torvek::cli {
namespace {

constexpr const char* kStandardOutput = "standard output";
constexpr const char* kTerminalRefusal =
    "refusing to write binary output to a terminal; give -o OUTPUT";

// What an input is once opened: a file of its own (opened again by name for its run, and checked
// to be the same file), or a stream read once into a spool that the run reads.
struct Input {
  FileDescriptor fd;
  int64_t size = 0;
  struct stat info {};
  bool is_file = false;
  // What a new output gets before the umask: the input's own bits, as cp gives them.
  mode_t new_mode = 0666;
};

// Where a result goes: a file made atomically (the job's AtomicFile), standard output, or the
// file of a descriptor named through /dev/fd or /proc, which is written as it stands (a regular
// file there rewritten from its start).
struct ToFile {};
struct ToStandardOutput {};
struct ToDescriptor {
  FileDescriptor fd;
  bool rewrite = false;
};
using Destination = std::variant<ToFile, ToStandardOutput, ToDescriptor>;

// One input and where its result goes.
struct Job {
  std::string input;
  std::optional<FileIdentity> found_as;  // the file that -r found by that name
  std::string output;                    // as given or derived; "-": standard output
  Input source;
  Destination result;
  std::unique_ptr<AtomicFile> file;  // kept from the first round for a command of one input
  bool viable = false;
};

// Tells what happened on standard error, after ending the progress line so that nothing runs
// into it.
class Notices {
 public:
  void SetProgress(ProgressLine* progress) { progress_ = progress; }
  void Warn(const std::string& text) { Print("warning: " + text); }
  void Note(const std::string& text) { Print(text); }
  void Fail(const Exception& error) {
    const auto* stream = dynamic_cast<const EStreamError*>(&error);
    Print(stream != nullptr ? stream->Detail() : error.Message());
    ++failures_;
  }
  int Failures() const { return failures_; }

 private:
  void Print(const std::string& text) {
    if (progress_ != nullptr) progress_->Finish();
    std::fprintf(stderr, "torvek-cli: %s\n", TerminalText(text).c_str());
  }

  ProgressLine* progress_ = nullptr;
  int failures_ = 0;
};

// The name that an input's result gets; throws Exception for an input whose name gives none
// (decrypting, no .Tv2 to strip, or nothing left once it is stripped), which fails that input
// alone.
std::string OutputName(const std::string& input, const Arguments& arguments,
                       CipherDirection direction) {
  if (arguments.output) return *arguments.output;
  if (input == "-") return "-";
  if (direction == CipherDirection::kEncrypt) return EncryptedName(input);
  const std::optional<std::string> name = DecryptedName(input);
  if (!name) {
    const std::string why =
        NamesEncryptedFile(input)
            ? "is nothing but the " + std::string(kEncryptedExtension) + " extension"
            : "does not end in " + std::string(kEncryptedExtension);
    throw Exception("Cannot name the output of \"" + input + "\": its name " + why +
                    "; give -o OUTPUT.");
  }
  // A derived name is a file's, never standard output: "-.Tv2" decrypts to the file "./-".
  return *name == "-" ? "./-" : *name;
}

// Waits, as cat does, until a FIFO opened without a writer has one that wrote or closed: read at
// once, it would look empty.
void WaitForWriter(int fd) {
  pollfd wait{fd, POLLIN, 0};
  while (::poll(&wait, 1, -1) < 0 && errno == EINTR) {
  }
}

Input OpenInput(const std::string& path) {
  Input input;
  if (path == "-") {
    if (StandardStreamWasClosed(STDIN_FILENO)) throw StreamReadError("standard input", EBADF);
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
    input.is_file = true;
    input.size = file.info.st_size;
    input.fd = std::move(file.fd);
  } else {
    // Pipes can be read only once and have no size, and the pseudo files of /proc and /sys give
    // another count of bytes than their size: they are read to their end, once, and the spool
    // serves the run.
    if (S_ISFIFO(file.info.st_mode)) WaitForWriter(file.fd.Get());
    input.fd = SpoolToUnnamedFile(file.fd.Get(), "\"" + path + "\"", input.size);
  }
  return input;
}

// A file input opened again for its run: the same file that the first round looked at.
void ReopenInput(Job& job) {
  if (job.source.fd.Valid()) return;
  InputFile file = OpenInputFile(job.input);
  if (IdentityOf(file.info) != IdentityOf(job.source.info)) {
    throw Exception(
        Format("\"%s\" is no longer the file it was when the command began; nothing "
               "was written for it.",
               job.input.c_str()));
  }
  job.source.size = file.info.st_size;
  job.source.fd = std::move(file.fd);
}

// The file of a descriptor's link, opened as the kernel follows the link, to be written in place.
ToDescriptor OpenDescriptorOutput(const std::string& path) {
  ToDescriptor output;
  output.fd = FileDescriptor(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!output.fd.Valid() || ::fstat(output.fd.Get(), &info) != 0) {
    throw CreateFileError(path, errno);
  }
  const int flags = ::fcntl(output.fd.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(output.fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw CreateFileError(path, errno);
  }
  if (::isatty(output.fd.Get())) throw Exception(kTerminalRefusal);
  output.rewrite = S_ISREG(info.st_mode);
  return output;
}

// The output and the input as the sentence names them: "NAME", standard output, the lexicon "L".
std::string SameFileRefusal(const std::string& output, const std::string& input) {
  return Format("%s and %s are the same file: an output may not replace an input.", output.c_str(),
                input.c_str());
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Refuses at once what no -f may replace (a directory, the input itself), and without -f whatever
// stands at the output's name, a dangling link included, as cp does. With -f the atomic file
// checks the rest.
void CheckOutput(const Job& job, const Arguments& arguments) {
  struct stat link {};
  if (::lstat(job.output.c_str(), &link) != 0) return;
  struct stat target {};
  const bool resolves = ::stat(job.output.c_str(), &target) == 0;
  if (resolves && S_ISDIR(target.st_mode)) throw CreateFileError(job.output, EISDIR);
  if (resolves && job.input != "-" && IdentityOf(target) == IdentityOf(job.source.info)) {
    throw Exception(SameFileRefusal(Quoted(job.output), Quoted(job.input)));
  }
  if (arguments.force) return;
  if (!resolves) {
    throw Exception(
        Format("\"%s\" is a symbolic link that leads nowhere; use -f to replace the link.",
               job.output.c_str()));
  }
  const std::string_view reason = NotRegularReason(target.st_mode);
  if (!reason.empty()) throw CreateFileError(job.output, std::string(reason));
  throw Exception(Format("\"%s\" exists; use -f to replace it.", job.output.c_str()));
}

// Opens the job's input, in the first round.
void PrepareInput(Job& job) {
  job.source = OpenInput(job.input);
  if (job.found_as && IdentityOf(job.source.info) != *job.found_as) {
    throw Exception(
        Format("\"%s\" was replaced by another file since -r found it; nothing was "
               "written for it.",
               job.input.c_str()));
  }
}

// Opens the job's input and checks its output, in the first round.
void Prepare(Job& job, const Arguments& arguments, bool single) {
  PrepareInput(job);
  if (job.output == "-") {
    job.result = ToStandardOutput{};
    if (::isatty(STDOUT_FILENO)) throw Exception(kTerminalRefusal);
    if (StandardStreamWasClosed(STDOUT_FILENO)) throw StreamWriteError(kStandardOutput, EBADF);
  } else if (ThroughDescriptorLink(job.output)) {
    // A descriptor's file is written as it stands: nothing could prove it before the source went.
    if (arguments.remove) {
      throw Exception(Format("--remove needs an output file of its own, not the descriptor \"%s\".",
                             job.output.c_str()));
    }
    job.result = OpenDescriptorOutput(job.output);
  } else {
    CheckOutput(job, arguments);
    // Without -f nothing is replaced, not even a file that appears while the work goes on. Made
    // now for its checks (the directory, the name, a target that may not be replaced); of several
    // jobs, each makes its file again in its turn, so that few files are open at a time.
    auto file = std::make_unique<AtomicFile>(
        job.output,
        arguments.force ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kRefuse,
        job.source.new_mode);
    if (single) job.file = std::move(file);
  }
  // A file input is opened again for its run; a spool stays.
  if (job.source.is_file && !single) job.source.fd = FileDescriptor();
  job.viable = true;
}

// Where the job's output will be, for comparing outputs (standard output: the file it is).
OutputPlace PlaceOf(const Job& job) {
  if (const auto* descriptor = std::get_if<ToDescriptor>(&job.result)) {
    return PlaceOfDescriptor(descriptor->fd.Get());
  }
  if (std::holds_alternative<ToStandardOutput>(job.result)) {
    return StandardStreamWasClosed(STDOUT_FILENO) ? OutputPlace{}
                                                  : PlaceOfDescriptor(STDOUT_FILENO);
  }
  return PlaceOfName(job.output);
}

// A file that the command reads besides its sources, by what a message calls it.
struct OtherInput {
  FileIdentity identity;
  std::string name;  // "the lexicon \"L\"", "standard input"
};

// The lexicon, the phrase's file or descriptor, and standard input where it is read: each is an
// input as much as the sources are.
std::vector<OtherInput> OtherInputs(const Arguments& arguments, const std::vector<Job>& jobs) {
  std::vector<OtherInput> inputs;
  struct stat info {};
  if (::stat(arguments.lexicon.c_str(), &info) == 0) {
    inputs.push_back({IdentityOf(info), "the lexicon \"" + arguments.lexicon + "\""});
  }
  if (arguments.phrase_file && *arguments.phrase_file != "-" &&
      ::stat(arguments.phrase_file->c_str(), &info) == 0) {
    inputs.push_back({IdentityOf(info), "the phrase's file \"" + *arguments.phrase_file + "\""});
  }
  if (arguments.phrase_fd && ::fstat(*arguments.phrase_fd, &info) == 0) {
    inputs.push_back(
        {IdentityOf(info), Format("the phrase's descriptor %d", *arguments.phrase_fd)});
  }
  const bool reads_stdin =
      arguments.phrase_file == "-" ||
      std::any_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.input == "-"; });
  if (reads_stdin && !StandardStreamWasClosed(STDIN_FILENO) && ::fstat(STDIN_FILENO, &info) == 0) {
    inputs.push_back({IdentityOf(info), "standard input"});
  }
  return inputs;
}

// Whether an output reaches the file of an input, and which; nothing when it reaches none.
std::optional<std::string> InputReached(const OutputPlace& place, const std::vector<Job>& jobs,
                                        const std::vector<OtherInput>& others) {
  if (!place.file) return std::nullopt;
  for (const Job& job : jobs) {
    if (job.input != "-" && *place.file == IdentityOf(job.source.info)) {
      return Quoted(job.input);
    }
  }
  for (const OtherInput& other : others) {
    if (*place.file == other.identity) return other.name;
  }
  return std::nullopt;
}

// An output that is one of the inputs (a source, the lexicon, the phrase's file, standard input),
// or that another job writes too, would destroy what the command reads or writes: refused with or
// without -f, as cp refuses to copy a file onto itself. Standard output counts as the file it is.
void RefuseAliases(std::vector<Job>& jobs, const Arguments& arguments, Notices& notices) {
  const std::vector<OtherInput> others = OtherInputs(arguments, jobs);
  std::vector<OutputPlace> places(jobs.size());
  for (size_t k = 0; k < jobs.size(); ++k) {
    if (jobs[k].viable) places[k] = PlaceOf(jobs[k]);
  }
  for (size_t k = 0; k < jobs.size(); ++k) {
    Job& job = jobs[k];
    if (!job.viable) continue;
    const std::string output =
        job.output == "-" ? std::string(kStandardOutput) : Quoted(job.output);
    std::optional<std::string> refusal;
    if (const std::optional<std::string> input = InputReached(places[k], jobs, others)) {
      refusal = SameFileRefusal(output, *input);
    }
    for (size_t i = 0; i < k && !refusal; ++i) {
      if (jobs[i].viable && jobs[i].output != "-" && job.output != "-" &&
          places[i].Same(places[k])) {
        refusal = Format("\"%s\" is also the output of \"%s\".", job.output.c_str(),
                         jobs[i].input.c_str());
      }
    }
    if (!refusal) continue;
    job.viable = false;
    job.file.reset();
    notices.Fail(Exception(*refusal));
  }
}

// Tells of phrase words that add nothing to the key; --strict refuses them before anything is
// written. Only counted, since the words are the secret.
void ReportMissingWords(int64_t count, const Arguments& arguments, CipherDirection direction,
                        Notices& notices) {
  const bool one = count == 1;
  const std::string words = Format("%lld word%s of the phrase %s not in the lexicon \"%s\"",
                                   static_cast<long long>(count), one ? "" : "s",
                                   one ? "is" : "are", arguments.lexicon.c_str());
  if (arguments.strict) {
    throw Exception(Format("%s and would add nothing to the key; nothing was written (--strict).",
                           words.c_str()));
  }
  const char* adds = one ? "adds" : "add";
  notices.Warn(direction == CipherDirection::kEncrypt
                   ? Format("%s and %s nothing to the key; only the phrase as typed will "
                            "decrypt the result (--strict refuses such a phrase).",
                            words.c_str(), adds)
                   : Format("%s and %s nothing to the key; unless the file was encrypted with "
                            "the phrase typed just so, the result will be wrong (--strict "
                            "refuses such a phrase).",
                            words.c_str(), adds));
}

// The key of the phrase, read once for every input; the phrase itself is wiped on the way out.
ByteBuffer ReadKey(const Arguments& arguments, CipherDirection direction, Notices& notices) {
  int64_t missing_words = 0;
  ByteBuffer key;
  try {
    const ByteBuffer phrase = ReadPhrase(arguments, direction == CipherDirection::kEncrypt);
    key = ReadingLexicon(arguments.lexicon, [&] {
      return PrepareRunKey(std::string_view(reinterpret_cast<const char*>(phrase.Data()),
                                            static_cast<size_t>(phrase.Size())),
                           arguments.lexicon, direction, missing_words);
    });
  } catch (const EKeyRefused&) {
    // Missing words may be why the key was refused: they are told first.
    if (missing_words > 0) ReportMissingWords(missing_words, arguments, direction, notices);
    throw;
  }
  if (missing_words > 0) ReportMissingWords(missing_words, arguments, direction, notices);
  return key;
}

// What a judgement says of a job: "about" names the input among several.
std::string About(const Job& job, bool several) {
  return several ? "\"" + job.input + "\": " : std::string();
}

// A source that looks encrypted already is told before the phrase is asked for (its bytes are
// there), and with --strict refused.
void JudgeSource(Job& job, bool several, const Arguments& arguments, Notices& notices) {
  if (!NamesEncryptedFile(job.input)) return;
  ReopenInput(job);
  const Verdict verdict =
      JudgeSourceBeforeWork(job.input, job.source.fd.Get(), job.source.size, job.input);
  if (job.source.is_file && job.file == nullptr) job.source.fd = FileDescriptor();
  if (verdict.NotJudged()) {
    notices.Warn(About(job, several) + "the source was not judged: " + verdict.text + ".");
  } else if (verdict.IsMistake()) {
    if (arguments.strict) {
      throw Exception(About(job, several) + verdict.text + " Nothing was written (--strict).");
    }
    notices.Warn(About(job, several) + verdict.text);
  }
}

// A decrypted result that does not look like what its name promises, or that would replace a
// file that does not look random with bytes that do, or that could not be judged at all: refused
// unless kept, when the warning to tell is returned.
std::optional<std::string> JudgeResult(PlausibilityCheck& check, std::span<const uint8_t> sample,
                                       const Job& job, bool several, const Arguments& arguments) {
  // The file that the result would replace, as evidence of what belongs there.
  std::optional<FileHead> replaced;
  if (job.file != nullptr) {
    replaced = job.file->ReplacedHead(check.SampleBytes());
  } else if (const auto* descriptor = std::get_if<ToDescriptor>(&job.result);
             descriptor != nullptr && descriptor->rewrite) {
    replaced = ReadFileHead(job.output, check.SampleBytes());
  }
  const Verdict verdict =
      check.Judge(sample, job.source.size,
                  replaced ? std::span<const uint8_t>(replaced->bytes) : std::span<const uint8_t>(),
                  replaced ? replaced->size : 0);
  if (!verdict.IsMistake() && !verdict.NotJudged()) return std::nullopt;
  if (arguments.keep_anyway) {
    return About(job, several) +
           (verdict.NotJudged() ? "the result could not be checked (" + verdict.text + ")."
                                : verdict.text) +
           " It was kept (--keep-anyway).";
  }
  const bool to_stream = std::holds_alternative<ToStandardOutput>(job.result);
  const bool replacing = verdict.ground == Verdict::Ground::kReplacement;
  const std::string where =
      to_stream
          ? Format("The result of \"%s\" was not written to %s", job.input.c_str(), kStandardOutput)
          : Format("\"%s\" was not %s", job.output.c_str(), replacing ? "replaced" : "written");
  if (verdict.NotJudged()) {
    throw Exception(Format(
        "%s: the result could not be checked (%s). To keep a result that cannot be checked, add "
        "--keep-anyway.",
        where.c_str(), verdict.text.c_str()));
  }
  throw Exception(Format("%s: %s To %s anyway, add --keep-anyway.", where.c_str(),
                         verdict.text.c_str(), replacing ? "replace it" : "keep such a result"));
}

// Where the passes of a key that writes out of order keep the result of a stream meanwhile (see
// OrderedOutput): the first pass's results, never the input as it was. In $TMPDIR, or in memory
// when it cannot take them.
FileDescriptor StreamScratch() {
  try {
    return CreateSpoolFile();
  } catch (const Exception&) {
    FileDescriptor memory(::memfd_create("torvek-scratch", MFD_CLOEXEC));
    if (memory.Valid()) return memory;
    throw;
  }
}

// The result, read back from its file, differs from the source: the proof of --remove ends there.
struct NotTheSame {};

// Why a source asked to be removed must stay, before its output is committed; nothing when it may
// go. Its output must turn back into it under the same key, byte for byte, read from the file
// that the commit puts in place: decrypting what was encrypted, encrypting what was decrypted.
std::optional<std::string> WhyKeepBeforeCommit(const Job& job, const ByteBuffer& key,
                                               const Arguments& arguments,
                                               CipherDirection direction) {
  if (!job.source.is_file) return "it is not a regular file of its own";
  struct stat link {};
  if (::lstat(job.input.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    return "it is named through a symbolic link, which removing would remove instead";
  }
  if (job.source.info.st_nlink > 1) {
    return "it has other hard links, whose names would go on holding it";
  }
  const CipherDirection back = direction == CipherDirection::kEncrypt ? CipherDirection::kDecrypt
                                                                      : CipherDirection::kEncrypt;
  const char* const undone = direction == CipherDirection::kEncrypt
                                 ? "decrypting its output back does not give it byte for byte"
                                 : "encrypting its output back does not give it byte for byte";
  int64_t compared = 0;
  std::vector<uint8_t> model;
  OrderedOutput ordered;
  ordered.write = [&](const uint8_t* data, int64_t size) {
    model.resize(static_cast<size_t>(size));
    if (!ReadFully(job.source.fd.Get(), model.data(), size, compared) ||
        std::memcmp(model.data(), data, static_cast<size_t>(size)) != 0) {
      throw NotTheSame{};
    }
    compared += size;
  };
  ordered.make_scratch = &StreamScratch;
  StreamOptions options{.engine = {.threads = arguments.threads}};
  options.ordered = &ordered;
  try {
    CipherStream({job.file->Descriptor(), job.output, -1, "the result"}, job.source.size, key,
                 arguments.pass1, arguments.pass2, back, {}, options);
  } catch (const NotTheSame&) {
    return undone;
  } catch (const Exception& error) {
    return Format("%s (%s)", undone, error.Message().c_str());
  }
  if (compared != job.source.size) return undone;
  return std::nullopt;
}

// Removes a source whose output is committed and proved, once its output is on disk; throws the
// reason it is kept.
void RemoveSource(const Job& job, const std::optional<std::string>& kept) {
  const auto keep = [&](const std::string& why) {
    throw Exception(Format("\"%s\" was kept: %s.", job.input.c_str(), why.c_str()));
  };
  if (kept) keep(*kept);
  if (!job.file->Durable()) {
    keep(Format("its output's directory could not be flushed to disk (%s)",
                std::strerror(job.file->DirectoryFlushError())));
  }
  // The name must still be the file that was read, not one put in its place meanwhile.
  const FileDescriptor directory(
      ::open(DirectoryOf(job.input).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = NameOf(job.input);
  struct stat now {};
  if (!directory.Valid() ||
      ::fstatat(directory.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    keep(Format("it cannot be reached to be removed (%s)", std::strerror(errno)));
  }
  if (IdentityOf(now) != IdentityOf(job.source.info)) {
    keep("another file took its name meanwhile, which is left as it is");
  }
  if (::unlinkat(directory.Get(), name.c_str(), 0) != 0) {
    throw Exception(Format("Unable to remove \"%s\": %s", job.input.c_str(), std::strerror(errno)));
  }
  // The removal's entry goes to disk too; should it not, the source merely comes back.
  ::fsync(directory.Get());
}

// One input's run: the result is judged before it is committed. A result for a stream goes out
// as the passes make it, once the judge has seen its first bytes, which are held back till then.
void Transform(Job& job, bool several, const ByteBuffer& key, const Arguments& arguments,
               CipherDirection direction, ProgressLine& progress, Notices& notices) {
  auto report = [&](int64_t done, int64_t total) { progress.Update(done, total); };
  ReopenInput(job);
  if (job.file == nullptr && std::holds_alternative<ToFile>(job.result)) {
    job.file = std::make_unique<AtomicFile>(
        job.output,
        arguments.force ? AtomicFile::Existing::kReplace : AtomicFile::Existing::kRefuse,
        job.source.new_mode);
  }
  // Made now, so that the judge starts while the passes run. A result that goes to a stream, or to
  // a name that promises nothing, is judged by the input's name.
  std::unique_ptr<PlausibilityCheck> check;
  if (direction == CipherDirection::kDecrypt) {
    check = PlausibilityCheck::ForRunResult(
        {.output = std::holds_alternative<ToFile>(job.result) ? job.output : std::string(),
         .input = job.input});
  }
  StreamOptions options{.engine = {.threads = arguments.threads}};
  if (job.file != nullptr) {
    CipherStream({job.source.fd.Get(), job.input, job.file->Descriptor(), job.output},
                 job.source.size, key, arguments.pass1, arguments.pass2, direction, report,
                 options);
    progress.Finish();
    if (check != nullptr) {
      const std::vector<uint8_t> sample =
          FirstBytes(job.file->Descriptor(), job.source.size, check->SampleBytes(), job.output);
      if (const auto warning = JudgeResult(*check, sample, job, several, arguments)) {
        notices.Warn(*warning);
      }
    }
    const std::optional<std::string> kept =
        arguments.remove ? WhyKeepBeforeCommit(job, key, arguments, direction) : std::nullopt;
    job.file->Commit();
    if (arguments.remove) RemoveSource(job, kept);
    return;
  }
  const auto* descriptor = std::get_if<ToDescriptor>(&job.result);
  const int out = descriptor != nullptr ? descriptor->fd.Get() : STDOUT_FILENO;
  const std::string out_name = descriptor != nullptr ? job.output : kStandardOutput;
  const bool rewrite = descriptor != nullptr && descriptor->rewrite;
  std::optional<std::string> warning;
  bool started = false;
  OrderedOutput ordered;
  ordered.held = check != nullptr ? static_cast<int64_t>(check->SampleBytes()) : 0;
  ordered.gate = [&](std::span<const uint8_t> first) {
    if (check != nullptr) warning = JudgeResult(*check, first, job, several, arguments);
  };
  ordered.write = [&](const uint8_t* data, int64_t size) {
    // A regular file behind a descriptor is rewritten from its start, once the result may go.
    if (!started && rewrite && ::lseek(out, 0, SEEK_SET) < 0) {
      throw StreamWriteError(out_name, errno);
    }
    started = true;
    if (!WriteAll(out, data, static_cast<size_t>(size))) throw StreamWriteError(out_name, errno);
  };
  ordered.make_scratch = &StreamScratch;
  options.ordered = &ordered;
  CipherStream({job.source.fd.Get(), job.input, -1, "the result"}, job.source.size, key,
               arguments.pass1, arguments.pass2, direction, report, options);
  progress.Finish();
  if (check != nullptr && job.source.size == 0) {
    warning = JudgeResult(*check, {}, job, several, arguments);
  }
  if (warning) notices.Warn(*warning);
  if (rewrite && ::ftruncate(out, job.source.size) != 0) {
    throw StreamWriteError(out_name, errno);
  }
}

// What the judge saw of a result that `test` makes: ends the passes, whose further bytes it needs
// no more.
struct SeenEnough {};

// Whether the phrase opens one input, told on standard output: the result is made in memory as
// far as the judge needs it (its first bytes, which decrypting has after one reading of the whole
// input and the walks of its first window), judged by the name without .Tv2, and never written.
// True when the phrase opens it.
bool TestOne(Job& job, const ByteBuffer& key, const Arguments& arguments, ProgressLine& progress) {
  auto report = [&](int64_t done, int64_t total) { progress.Update(done, total); };
  if (job.source.is_file) ReopenInput(job);
  const std::unique_ptr<PlausibilityCheck> check =
      PlausibilityCheck::ForRunResult({.output = std::string(), .input = job.input});
  std::optional<Verdict> verdict;
  OrderedOutput ordered;
  ordered.held = static_cast<int64_t>(check->SampleBytes());
  ordered.write = [](const uint8_t*, int64_t) {};
  ordered.gate = [&](std::span<const uint8_t> first) {
    verdict = check->Judge(first, job.source.size);
    throw SeenEnough{};
  };
  ordered.make_scratch = &StreamScratch;
  StreamOptions options{.engine = {.threads = arguments.threads}};
  options.ordered = &ordered;
  try {
    CipherStream({job.source.fd.Get(), job.input, -1, "the result"}, job.source.size, key,
                 arguments.pass1, arguments.pass2, CipherDirection::kDecrypt, report, options);
  } catch (const SeenEnough&) {
  }
  progress.Finish();
  const std::string name = TerminalText(job.input);
  std::string told;
  bool opens = false;
  if (!verdict) {
    told = "cannot be told: it is empty.";
  } else if (verdict->NotJudged()) {
    told = "could not be checked: " + TerminalText(verdict->text) + ".";
  } else if (verdict->IsMistake()) {
    told = "the phrase does not open it: " + TerminalText(verdict->text);
  } else if (verdict->ground == Verdict::Ground::kPromise) {
    told = "the phrase opens it: the result is what its name promises.";
    opens = true;
  } else if (verdict->ground == Verdict::Ground::kRandom) {
    told =
        "the phrase opens it, as far as can be told: its name promises nothing, and the result "
        "does not look random.";
    opens = true;
  } else if (job.source.size < static_cast<int64_t>(kFewestJudgedBytes)) {
    told =
        Format("cannot be told: %lld bytes are too few to tell a right result from a wrong key's.",
               static_cast<long long>(job.source.size));
  } else {
    told =
        "cannot be told: its name promises contents that look random (an encrypted file, a key), "
        "as a wrong key's result does.";
  }
  std::printf("%s: %s\n", name.c_str(), told.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    throw StreamWriteError(kStandardOutput, errno != 0 ? errno : EIO);
  }
  return opens;
}

}  // namespace

Exception LexiconReadError(const std::string& path, const Exception& error) {
  if (error.Message().find('"' + path + '"') != std::string::npos) return error;
  return Exception(
      Format("The lexicon \"%s\" cannot be read: %s", path.c_str(), error.Message().c_str()));
}

void CheckLexiconPath(const std::string& path) {
  const std::string reason = LexiconFileProblem(path);
  if (!reason.empty()) {
    throw Exception(
        Format("The lexicon \"%s\" cannot be opened: %s", path.c_str(), reason.c_str()));
  }
}

void CheckLexiconReadable(const std::string& path) {
  CheckLexiconPath(path);
  ReadingLexicon(path, [&] {
    std::unique_ptr<LexiconReader> reader = OpenLexicon(path);
    CheckChunksTable(*reader);
    CloseLexicon(std::move(reader));
  });
}

int RunCipherCommand(const Arguments& arguments) {
  const CipherDirection direction = arguments.command == Command::kEncrypt
                                        ? CipherDirection::kEncrypt
                                        : CipherDirection::kDecrypt;
  // `test` decrypts, has no outputs, and says what it found of each input.
  const bool testing = arguments.command == Command::kTest;
  CheckPhraseDescriptor(arguments);
  CheckLexiconReadable(arguments.lexicon);
  Notices notices;
  const InputTree tree = FindInputs(arguments.operands, arguments.recursive, direction);
  for (const std::string& failure : tree.failures) notices.Fail(Exception(failure));
  // A tree encrypted before holds a .Tv2 beside every file: -q keeps such notes to itself.
  if (!arguments.quiet) {
    for (const std::string& skipped : tree.skipped) notices.Note(skipped + "; skipped.");
  }
  std::vector<Job> jobs;
  for (const FoundInput& found : tree.inputs) {
    Job job;
    job.input = found.path;
    job.found_as = found.found_as;
    try {
      if (!testing) job.output = OutputName(job.input, arguments, direction);
      job.viable = true;
    } catch (const Exception& error) {
      notices.Fail(error);
    }
    jobs.push_back(std::move(job));
  }
  int64_t unopened = 0;  // testing: files that the phrase was not shown to open
  const auto summary = [&] {
    if (!arguments.recursive || arguments.quiet) return;
    const auto done = static_cast<int64_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const Job& job) { return job.viable; }));
    if (testing) {
      std::fprintf(stderr,
                   "torvek-cli: %lld of %lld file%s open with the phrase, %d failed, %zu "
                   "skipped.\n",
                   static_cast<long long>(done - unopened), static_cast<long long>(done),
                   done == 1 ? "" : "s", notices.Failures(), tree.skipped.size());
      return;
    }
    std::fprintf(stderr, "torvek-cli: %lld file%s %s, %d failed, %zu skipped.\n",
                 static_cast<long long>(done), done == 1 ? "" : "s",
                 direction == CipherDirection::kEncrypt ? "encrypted" : "decrypted",
                 notices.Failures(), tree.skipped.size());
  };
  if (jobs.empty()) {
    summary();
    return notices.Failures() > 0 ? 1 : 0;
  }
  const bool several = jobs.size() > 1;
  if (!several && jobs[0].output == "-" && ::isatty(STDOUT_FILENO)) {
    throw UsageError(kTerminalRefusal);
  }

  // The first round: everything that can be known before the phrase is asked for.
  for (Job& job : jobs) {
    if (!job.viable) continue;
    try {
      if (testing) {
        PrepareInput(job);
        if (job.source.is_file && several) job.source.fd = FileDescriptor();
      } else {
        Prepare(job, arguments, !several);
      }
    } catch (const Exception& error) {
      job.viable = false;
      notices.Fail(error);
    }
  }
  if (!testing) RefuseAliases(jobs, arguments, notices);
  if (direction == CipherDirection::kEncrypt) {
    for (Job& job : jobs) {
      if (!job.viable) continue;
      try {
        JudgeSource(job, several, arguments, notices);
      } catch (const Exception& error) {
        job.viable = false;
        job.file.reset();
        notices.Fail(error);
      }
    }
  }
  if (std::none_of(jobs.begin(), jobs.end(), [](const Job& job) { return job.viable; })) {
    summary();
    return 1;
  }

  const ByteBuffer key = ReadKey(arguments, direction, notices);
  ProgressLine progress(!arguments.quiet && ::isatty(STDERR_FILENO));
  notices.SetProgress(&progress);
  for (size_t k = 0; k < jobs.size(); ++k) {
    Job& job = jobs[k];
    if (!job.viable) continue;
    try {
      progress.SetLabel(ProgressLabel(job.input, k, jobs.size()));
      if (testing) {
        if (!TestOne(job, key, arguments, progress)) ++unopened;
      } else {
        Transform(job, several, key, arguments, direction, progress, notices);
      }
    } catch (const Exception& error) {
      job.viable = false;
      notices.Fail(error);
    }
    // Its files are closed before the next job opens its own.
    job.file.reset();
    job.source.fd = FileDescriptor();
  }
  summary();
  return notices.Failures() > 0 || unopened > 0 ? 1 : 0;
}

}  // namespace torvek::cli
