// SPDX-License-Identifier: GPL-3.0-or-later
// Inputs that can be read only once, names that mean more than they say, and environments whose
// databases lie: each input is read once, each output goes where the kernel's own following of
// its name leads, the lexicon named is the one read, and the judge of results cannot end, hang or
// bloat a run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/unnamed_file.h"
#include "cli_runner.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliTest;
using testing::ReadFile;
using testing::Result;

class CliInputsOutputs : public CliTest {};

// Writes `data` into a FIFO once a reader has it open, after `delay`: a writer that comes late.
std::thread WriteIntoFifo(const std::string& fifo, std::string data,
                          std::chrono::milliseconds delay) {
  return std::thread([fifo, data = std::move(data), delay] {
    std::this_thread::sleep_for(delay);
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    const ssize_t written = ::write(fd, data.data(), data.size());
    ::close(fd);
    EXPECT_EQ(written, static_cast<ssize_t>(data.size()));
  });
}

// A FIFO among several inputs, or a name that leads to one, is read once, when its writer comes,
// and the spool of the first round serves the run.
TEST_F(CliInputsOutputs, AFifoAmongSeveralInputsIsReadOnceAndWaitedFor) {
  testing::WriteFile(dir_ / "a", "the plaintext of a");
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a symbolic link" : "by its name");
    ASSERT_EQ(::mkfifo((dir_ / "p").c_str(), 0600), 0);
    const std::string input = through_link ? "s" : "p";
    if (through_link) fs::create_symlink("p", dir_ / "s");
    std::thread writer =
        WriteIntoFifo(dir_ / "p", "the plaintext of p", std::chrono::milliseconds(300));
    const Result r = Cli(dir_, {"encrypt", "-q", "-f", "-l", "words.TLex", "a", input}, "pie");
    writer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir_ / (input + ".Tv2")), Expected("pie", 0, 0, true, "the plaintext of p"));
    EXPECT_EQ(ReadFile(dir_ / "a.Tv2"), Expected("pie", 0, 0, true, "the plaintext of a"));
    fs::remove(dir_ / "p");
    fs::remove(dir_ / "s");
    fs::remove(dir_ / (input + ".Tv2"));
  }
}

// A derived name is a file's: "-.Tv2" decrypts to the file "./-", never to standard output.
TEST_F(CliInputsOutputs, ADerivedNameIsAlwaysAFile) {
  testing::WriteFile(dir_ / "-.Tv2", Expected("pie", 0, 0, true, "dash"));
  testing::WriteFile(dir_ / "b.Tv2", Expected("pie", 0, 0, true, "bee"));
  const Result r = Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "--", "-.Tv2", "b.Tv2"}, "pie");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(dir_ / "-"), "dash");
  EXPECT_EQ(ReadFile(dir_ / "b"), "bee");
}

// An output named through a descriptor's link is written into that descriptor's file, as the
// kernel reaches it: the text of the link ("NAME (deleted)") names nothing that is written.
TEST_F(CliInputsOutputs, AnOutputThroughADescriptorsLinkIsThatDescriptorsFile) {
  const std::string expected = Expected("pie", 0, 0, true, ReadFile(source_));
  for (const char* link : {"/dev/fd/3", "/proc/self/fd/3"}) {
    SCOPED_TRACE(link);
    testing::WriteFile(dir_ / "victim (deleted)", "an unrelated file");
    const std::string script =
        "exec 3<>victim && rm victim && \"$0\" \"$@\"; status=$?; cat /proc/self/fd/3 >through; "
        "exit $status";
    const pid_t pid = testing::StartCli(
        dir_, {"encrypt", "-q", "-f", "-l", "words.TLex", "-o", link, "report.bin"},
        testing::Launch{
            .phrase = "pie", .err_path = dir_ / "err", .wrapper = {"sh", "-c", script}});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(testing::StatusOf(status), 0) << ReadFile(dir_ / "err");
    EXPECT_EQ(ReadFile(dir_ / "through"), expected);
    EXPECT_EQ(ReadFile(dir_ / "victim (deleted)"), "an unrelated file");
  }
  // /dev/stdout, a file here, is rewritten from its start.
  const Result r =
      Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "/dev/stdout", "report.bin"}, "pie");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

// Every file that a command reads is an input: the lexicon, the phrase's file and standard input
// as much as the sources. No output may be one of them, with or without -f, and standard output
// counts as the file it is (a shell's >> names it). Each case is refused before the phrase is
// used, leaves every file as it was, and says which input the output is.
TEST_F(CliInputsOutputs, NoOutputIsAnyInputOfTheCommand) {
  const std::string sealed = Expected("pie", 0, 0, true, ReadFile(source_));
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the command and -q -f -l words.TLex
    const char* shell;              // the redirections, or none
    const char* says;
  };
  const Case cases[] = {
      {"the lexicon, encrypting",
       {"encrypt", "-o", "words.TLex", "report.bin"},
       nullptr,
       "\"words.TLex\" and the lexicon \"words.TLex\" are the same file"},
      {"the lexicon, decrypting",
       {"decrypt", "-o", "words.TLex", "sealed.Tv2"},
       nullptr,
       "\"words.TLex\" and the lexicon \"words.TLex\" are the same file"},
      {"the lexicon through a link",
       {"encrypt", "-o", "link.TLex", "report.bin"},
       nullptr,
       "\"link.TLex\" and the lexicon \"words.TLex\" are the same file"},
      {"the phrase's file",
       {"encrypt", "--phrase-file", "phrase.txt", "-o", "phrase.txt", "report.bin"},
       nullptr,
       "\"phrase.txt\" and the phrase's file \"phrase.txt\" are the same file"},
      {"standard output appending to the input",
       {"decrypt", "-o", "-", "sealed.Tv2"},
       ">>sealed.Tv2",
       "standard output and \"sealed.Tv2\" are the same file"},
      {"standard output into the lexicon",
       {"decrypt", "-o", "-", "sealed.Tv2"},
       "1<>words.TLex",
       "standard output and the lexicon \"words.TLex\" are the same file"},
      {"the file that is standard input",
       {"decrypt", "-o", "sealed.Tv2", "-"},
       "<sealed.Tv2",
       "\"sealed.Tv2\" and standard input are the same file"},
  };
  fs::create_symlink("words.TLex", dir_ / "link.TLex");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(dir_ / "sealed.Tv2", sealed);
    testing::WriteFile(dir_ / "phrase.txt", "pie\n");
    const std::string lexicon = ReadFile(dir_ / "words.TLex");
    std::vector<std::string> args = {c.args[0], "-q", "-f", "-l", "words.TLex"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    std::vector<std::string> wrapper;
    if (c.shell != nullptr) wrapper = {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.shell};
    const pid_t pid = testing::StartCli(
        dir_, args, testing::Launch{.phrase = "pie", .err_path = dir_ / "err", .wrapper = wrapper});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(testing::StatusOf(status), 1);
    EXPECT_EQ(ReadFile(dir_ / "err"),
              std::string("torvek-cli: ") + c.says + ": an output may not replace an input.\n");
    EXPECT_EQ(ReadFile(dir_ / "words.TLex"), lexicon);
    EXPECT_EQ(ReadFile(dir_ / "sealed.Tv2"), sealed);
    EXPECT_EQ(ReadFile(dir_ / "phrase.txt"), "pie\n");
  }
}

// A descriptor given for the phrase is checked before anything is opened: one that is not open
// (a caller that forgot to pass it) would otherwise be the number of the first file opened, and
// the key made from that file's words.
TEST_F(CliInputsOutputs, APhraseDescriptorMustBeOpenForReading) {
  struct Case {
    const char* what;
    const char* shell;
    const char* fd;
    const char* says;
  };
  const Case cases[] = {
      // 3: the number that the first file opened would take, the input itself.
      {"not open", "3>&-", "3", "--phrase-fd 3: descriptor 3 is not open; nothing was read."},
      {"open for writing only", "7>phrase.out", "7",
       "--phrase-fd 7: descriptor 7 is not open for reading; nothing was read."},
      {"closed when the program started", "0<&-", "0",
       "--phrase-fd 0: descriptor 0 is not open; nothing was read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = testing::StartCli(
        dir_, {"encrypt", "-q", "-l", "words.TLex", "--phrase-fd", c.fd, "report.bin"},
        testing::Launch{.err_path = dir_ / "err",
                        .wrapper = {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.shell}});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(testing::StatusOf(status), 1);
    EXPECT_EQ(ReadFile(dir_ / "err"), std::string("torvek-cli: ") + c.says + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "report.bin.Tv2"));
  }
  // Open and readable: the phrase comes from it.
  const pid_t pid = testing::StartCli(
      dir_, {"encrypt", "-q", "-l", "words.TLex", "--phrase-fd", "7", "report.bin"},
      testing::Launch{.err_path = dir_ / "err",
                      .wrapper = {"sh", "-c", "echo pie >phrase && exec \"$0\" \"$@\" 7<phrase"}});
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(testing::StatusOf(status), 0) << ReadFile(dir_ / "err");
  EXPECT_EQ(ReadFile(dir_ / "report.bin.Tv2"), Expected("pie", 0, 0, true, ReadFile(source_)));
}

// What can be known before the phrase is asked for is told before it: a lexicon that is no
// database, or that lacks its chunks, fails every command that needs a phrase without asking.
TEST_F(CliInputsOutputs, ALexiconIsCheckedBeforeThePhrase) {
  testing::WriteFile(dir_ / "notes.txt", "These are notes, not a lexicon.\n");
  testing::ExecuteSql(dir_ / "empty.TLex", "CREATE TABLE metadata(key TEXT, value TEXT);");
  struct Case {
    const char* lexicon;
    const char* says;
  };
  const Case cases[] = {
      {"notes.txt", "file is not a database"},
      {"empty.TLex", "no such table: chunks"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"encrypt", "decrypt", "key"}) {
      SCOPED_TRACE(std::string(c.lexicon) + ", " + command);
      std::vector<std::string> args = {command, "-l", c.lexicon};
      if (std::string(command) != "key") args.push_back("report.bin");
      // No phrase anywhere and no terminal: asking for one would fail with another message.
      const Result r = Cli(dir_, args, nullptr);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("torvek-cli: The lexicon \"") + c.lexicon +
                           "\" cannot be read: TSQLite3Connection : " + c.says + "\n");
    }
  }
}

// A lexicon named "file:..." is that file, not a URI that the engine would read as another.
TEST_F(CliInputsOutputs, ALexiconNameIsAPathNeverAUri) {
  fs::copy_file(dir_ / "words.TLex", dir_ / "a.TLex");
  const Result missing =
      Cli(dir_, {"encrypt", "-q", "-l", "file:a.TLex", "-o", "out", "report.bin"}, "pie");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(
      missing.err,
      "torvek-cli: The lexicon \"file:a.TLex\" cannot be opened: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  fs::copy_file(dir_ / "words.TLex", dir_ / "file:a.TLex");
  const Result named =
      Cli(dir_, {"encrypt", "-q", "-l", "file:a.TLex", "-o", "out", "report.bin"}, "pie");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(ReadFile(dir_ / "out"), Expected("pie", 0, 0, true, ReadFile(source_)));
}

// A result for standard output goes out as the passes make it: no temporary file holds it (here
// none could be made), encrypting or decrypting, over several windows; the judge sees its first
// bytes before any goes out, so a wrong key's result gives nothing at all.
TEST_F(CliInputsOutputs, StandardOutputNeedsNoTemporaryFile) {
  const std::string source = ReadFile(source_) + ReadFile(source_);
  std::string large;
  while (large.size() < (40u << 20)) large += source;
  testing::WriteFile(dir_ / "large.bin", large);
  const std::vector<std::string> no_tmpdir = {"TMPDIR=" + source_};
  const Result sealed = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "-", "large.bin"},
                            "pie", "", no_tmpdir);
  EXPECT_EQ(sealed.status, 0) << sealed.err;
  ASSERT_EQ(sealed.out, Expected("pie", 0, 0, true, large));
  testing::WriteFile(dir_ / "large.bin.Tv2", sealed.out);
  const Result opened = Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "-o", "-", "large.bin.Tv2"},
                            "pie", "", no_tmpdir);
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_TRUE(opened.out == large);
  const Result wrong = Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "-o", "-", "large.bin.Tv2"},
                           "apple", "", no_tmpdir);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
  EXPECT_TRUE(
      wrong.err.starts_with("torvek-cli: The result of \"large.bin.Tv2\" was not written "
                            "to standard output: "))
      << wrong.err;
}

// Without /proc (a chroot, a mount namespace of a service) no descriptor has a name, so the new
// file is made under a temporary name beside its target; it is still put in place whole, over a
// link's file too, leaves no temporary name behind, and the judge is still found and asked.
TEST_F(CliInputsOutputs, OutputsAreMadeAndJudgedWithoutProc) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "LeakSanitizer reads /proc as the program ends";
#endif
  if (std::system("unshare -m true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespace may be made here";
  }
  const std::string pdf = ReadFile(std::string(TORVEK_JUDGE_SAMPLES) + "/report.pdf");
  testing::WriteFile(dir_ / "report.pdf", pdf);
  testing::WriteFile(dir_ / "kept.pdf", "an older report");
  fs::create_symlink("kept.pdf", dir_ / "link.pdf");
  const std::vector<std::string> without_proc = {
      "unshare", "-m", "--", "sh", "-c", "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
  auto run = [&](std::vector<std::string> args, const char* phrase) {
    const pid_t pid = testing::StartCli(
        dir_, std::move(args),
        testing::Launch{.phrase = phrase, .err_path = dir_ / "err", .wrapper = without_proc});
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return Result{testing::StatusOf(status), "", ReadFile(dir_ / "err")};
  };
  const Result sealed = run({"encrypt", "-q", "-l", "words.TLex", "report.pdf"}, "pie");
  EXPECT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_EQ(ReadFile(dir_ / "report.pdf.Tv2"), Expected("pie", 0, 0, true, pdf));
  const Result opened =
      run({"decrypt", "-q", "-f", "-l", "words.TLex", "-o", "link.pdf", "report.pdf.Tv2"}, "pie");
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(ReadFile(dir_ / "kept.pdf"), pdf);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.pdf"));
  const Result wrong =
      run({"decrypt", "-q", "-l", "words.TLex", "-o", "wrong.pdf", "report.pdf.Tv2"}, "apple");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("\"wrong.pdf\" was not written"), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(dir_ / "wrong.pdf"));
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(kTemporaryNamePrefix))
        << entry.path();
  }
}

// The judge reads the user's MIME and magic databases. Corrupt, endless, blocking or hostile
// ones never end, hang or bloat the run: a right key's result is written, and a judge that could
// not judge says so in one escaped line, or judges with the system's databases.
TEST_F(CliInputsOutputs, HostileDatabasesNeitherEndNorHoldUpTheRun) {
  const std::string pdf = ReadFile(std::string(TORVEK_JUDGE_SAMPLES) + "/report.pdf");
  testing::WriteFile(dir_ / "report.pdf.Tv2", Expected("pie", 0, 0, true, pdf));
  const std::string share = dir_ / "share";
  const std::string mime = share + "/mime";
  std::mt19937 random(2026);
  const auto random_bytes = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  const std::string system_cache = ReadFile("/usr/share/mime/mime.cache");
  struct Case {
    std::string label;
    std::function<void()> make;  // in the database directory, made afresh
    std::vector<std::string> env;
  };
  std::vector<Case> cases;
  for (int k = 0; k < 12; ++k) {
    cases.push_back({"a corrupted MIME cache " + std::to_string(k),
                     [&, k] {
                       std::string cache = system_cache;
                       // Bytes flipped where the cache's tables and offsets lie.
                       for (int n = 0; n < 40; ++n) {
                         cache[(random() % std::min<size_t>(cache.size(), 4096 << (k % 4)))] ^=
                             static_cast<char>(1 + random() % 255);
                       }
                       testing::WriteFile(mime + "/mime.cache", cache);
                     },
                     {}});
  }
  cases.push_back({"a MIME cache of random bytes",
                   [&] { testing::WriteFile(mime + "/mime.cache", random_bytes(100000)); },
                   {}});
  cases.push_back({"a magic file that is a FIFO",
                   [&] { ASSERT_EQ(::mkfifo((mime + "/magic").c_str(), 0600), 0); },
                   {}});
  cases.push_back({"a magic file that never ends",
                   [&] { fs::create_symlink("/dev/zero", mime + "/magic"); },
                   {}});
  cases.push_back({"MAGIC naming /dev/zero", [] {}, {"MAGIC=/dev/zero"}});
  cases.push_back({"MAGIC naming a FIFO",
                   [&] { ASSERT_EQ(::mkfifo((share + "/fifo").c_str(), 0600), 0); },
                   {"MAGIC=" + share + "/fifo"}});
  cases.push_back({"MAGIC naming a file of random bytes",
                   [&] { testing::WriteFile(share + "/random.mgc", random_bytes(70000)); },
                   {"MAGIC=" + share + "/random.mgc"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(share);
    fs::create_directories(mime);
    c.make();
    std::vector<std::string> env = c.env;
    env.push_back("XDG_DATA_HOME=" + share);
    fs::remove(dir_ / "report.pdf");
    const Result right =
        Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "report.pdf.Tv2"}, "pie", "", env);
    // Judged, or refused in one line because it could not be: nothing unchecked gets through.
    if (right.status == 0) {
      EXPECT_EQ(right.err, "");
      EXPECT_EQ(ReadFile(dir_ / "report.pdf"), pdf);
    } else {
      EXPECT_EQ(right.status, 1);
      EXPECT_TRUE(right.err.starts_with(
          "torvek-cli: \"report.pdf\" was not written: the result could not be checked ("))
          << right.err;
      EXPECT_EQ(right.err.find('\n'), right.err.size() - 1) << "one line";
      EXPECT_FALSE(fs::exists(dir_ / "report.pdf"));
      // The user may keep it, told why it was not checked.
      const Result kept =
          Cli(dir_, {"decrypt", "-q", "--keep-anyway", "-l", "words.TLex", "report.pdf.Tv2"}, "pie",
              "", env);
      EXPECT_EQ(kept.status, 0);
      EXPECT_TRUE(kept.err.starts_with("torvek-cli: warning: the result could not be checked ("))
          << kept.err;
      EXPECT_EQ(ReadFile(dir_ / "report.pdf"), pdf);
    }
    for (const char byte : right.err) {
      EXPECT_TRUE(byte == '\n' || (static_cast<unsigned char>(byte) >= 0x20 && byte != 0x7f))
          << "a raw byte " << static_cast<int>(static_cast<unsigned char>(byte));
    }
    // A mistake is refused either way.
    const Result wrong =
        Cli(dir_, {"decrypt", "-q", "-f", "-l", "words.TLex", "report.pdf.Tv2"}, "apple", "", env);
    EXPECT_EQ(wrong.status, 1) << wrong.err;
    EXPECT_EQ(ReadFile(dir_ / "report.pdf"), pdf);
  }
}

}  // namespace
}  // namespace torvek
