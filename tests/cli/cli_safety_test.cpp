// SPDX-License-Identifier: GPL-3.0-or-later
// What torvek-cli promises about its outputs, its inputs, signals, the phrase and text from
// outside: a table for each kind, each case a way things went wrong before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliTest;
using testing::Contents;
using testing::Eventually;
using testing::ReadFile;
using testing::Result;

// Runs torvek-cli as a child process in awkward surroundings and checks exit status, exact
// standard error and what is left on disk. A test lays out files in the fixture's dir_, then
// either calls Cli, which returns the finished run's status, out and err, or starts the program
// itself and acts on it by pid: signalling it, typing at it, or reading its /proc files while its
// input is held open. Table tests reuse dir_ from case to case, so a case has to remove its output
// before the next one starts. Checks that need root, a mount or a second user skip themselves
// where these are not to be had.
struct ScopedUmask {
  // umask(2) sets the new mask and returns the old one in a single call that cannot fail, so the
  // initializer does both. The mask belongs to the whole process and child processes inherit it,
  // which is how it reaches torvek-cli.
  explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
  // Without this the case's mask would also shape the files the test makes for later cases.
  ~ScopedUmask() { ::umask(previous); }
  mode_t previous;
};

// The same seed gives the same bytes on every run, since the standard fixes the sequence of
// mt19937_64. Only whole 8-byte words are filled: a size of 20 gets 16 random bytes and keeps four
// zero bytes at its end.
std::string RandomBytes(size_t size, uint64_t seed) {
  std::string bytes(size, '\0');
  std::mt19937_64 random(seed);
  // Written as i + 8 <= size because size - 8 would wrap around to a huge number for sizes below
  // 8.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t word = random();
    std::memcpy(bytes.data() + i, &word, 8);
  }
  return bytes;
}

using testing::AsNobody;
using testing::kAsNobody;

class CliSafety : public CliTest {};

// Two faults have to be told apart. Writing into the target keeps its inode but changes what the
// second name shows; renaming a new file over it keeps the second name's contents but gives the
// target another inode. Hence both the inode and the other name's contents are compared.
TEST_F(CliSafety, OutputsAreOnlyEverRegularFilesAndAHardLinkIsNeverSplit) {
  const std::string plain = ReadFile(source_);
  const std::string not_regular = "\": Not a regular file\n";
  const std::string linked =
      "\": It has other hard links, which would go on holding the old contents\n";
  struct Case {
    const char* what;
    // Called inside the loop, not while the table is built, so only one case's target exists at a
    // time.
    std::function<void()> make;  // makes dir_/target, the output
    std::vector<std::string> args;
    std::string err;              // after "torvek-cli: " and the target's name
    // Null when the target has no second name; the loop then skips reading, comparing and removing
    // it.
    const char* other = nullptr;  // a second name whose contents must stay
  };
  const Case kCases[] = {
      {"a FIFO",
       [&] { ::mkfifo((dir_ / "target").c_str(), 0600); },
       {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "target", "report.bin"},
       "Unable to create file \"target" + not_regular},
      {"a FIFO, without -f",
       [&] { ::mkfifo((dir_ / "target").c_str(), 0600); },
       {"encrypt", "-q", "-l", lexicon_, "-o", "target", "report.bin"},
       "Unable to create file \"target" + not_regular},
      {"a file with a second name",
       [&] {
         testing::WriteFile(dir_ / "target", "old");
         fs::create_hard_link(dir_ / "target", dir_ / "second");
       },
       {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "target", "report.bin"},
       "Unable to create file \"target" + linked,
       "second"},
      // Refused first as the input itself, which no output may replace.
      {"the input itself, which has a second name",
       [&] {
         // A copy is linked rather than source_ itself, so report.bin stays out of it. The run
         // gets "second" as input and "target" as output: different names for one inode, which
         // comparing names alone would not find.
         fs::copy_file(source_, dir_ / "target");
         fs::create_hard_link(dir_ / "target", dir_ / "second");
       },
       {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "target", "second"},
       "\"target\" and \"second\" are the same file: an output may not replace an input.\n",
       "second"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    c.make();
    // The target is looked at with stat and never opened here, because opening a FIFO for reading
    // would block until somebody opened it for writing.
    struct stat before {};
    ASSERT_EQ(::stat((dir_ / "target").c_str(), &before), 0);
    const std::string other = c.other != nullptr ? ReadFile(dir_ / c.other) : "";
    const Result r = Cli(dir_, c.args, "apple");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "torvek-cli: " + c.err);
    struct stat after {};
    ASSERT_EQ(::stat((dir_ / "target").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the target was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.other != nullptr) {
      EXPECT_EQ(ReadFile(dir_ / c.other), other);
    }
    // The next case makes its own target under the same name, and mkfifo, copy_file and
    // create_hard_link all fail on a name that is taken.
    fs::remove(dir_ / "target");
    if (c.other != nullptr) fs::remove(dir_ / c.other);
  }
  EXPECT_EQ(ReadFile(source_), plain);
}

// A device of our own, never the system's: a fault here as root would replace /dev/null itself.
TEST_F(CliSafety, ADeviceIsNeverReplacedEvenByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const std::string device = dir_ / "null";
  // Only the file type matters later, so it does no harm that the umask may cut the 0666.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  fs::create_symlink(device, dir_ / "link");
  for (const char* target : {"null", "link"}) {
    const Result r =
        Cli(dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", target, "report.bin"}, "apple");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("torvek-cli: Unable to create file \"") + target +
                         "\": Not a regular file\n");
    struct stat info {};
    // For both targets it is the node itself that is examined, not the link. A run that followed
    // the link and put a regular file in the node's place would fail S_ISCHR here.
    ASSERT_EQ(::stat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

// The expected bits of a new output are the input's bits less the umask: 0644 under 077 gives
// 0600, and 0640 under 022 stays 0640. A replaced output ignores both: 0664 stays 0664 under umask
// 022, although a newly made file could not get the group's write bit there. Standard input under
// 022 gives the usual 0644.
TEST_F(CliSafety, ANewOutputGetsNoMoreThanItsInputsBitsAReplacedOneKeepsItsOwn) {
  struct Case {
    const char* what;
    mode_t umask;
    mode_t input_mode;
    std::optional<mode_t> existing;  // the output's bits when it exists already
    bool from_stdin;
    mode_t expected;
  };
  const Case kCases[] = {
      {"private input, usual umask", 022, 0600, std::nullopt, false, 0600},
      {"group-readable input", 022, 0640, std::nullopt, false, 0640},
      {"strict umask", 077, 0644, std::nullopt, false, 0600},
      {"standard input", 022, 0644, std::nullopt, true, 0644},
      {"replaced output", 022, 0600, 0664, false, 0664},
      {"replaced output, strict umask", 077, 0644, 0640, false, 0640},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ::chmod(source_.c_str(), c.input_mode);
    // The bits are set by chmod after the file is written, since chmod is not cut by the umask
    // while creating a file is.
    if (c.existing) {
      testing::WriteFile(dir_ / "out", "old");
      ::chmod((dir_ / "out").c_str(), *c.existing);
    }
    Result r;
    {
      // The mask lasts for this block only. The result is declared outside it, so the checks and
      // the next case's files come after the old mask is back.
      const ScopedUmask mask(c.umask);
      r = c.from_stdin
              ? Cli(dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "out", "-"}, "apple",
                    ReadFile(source_))
              : Cli(dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "out", "report.bin"},
                    "apple");
    }
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat info {};
    ASSERT_EQ(::stat((dir_ / "out").c_str(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits. A
    // failure prints them in octal, as the table writes them.
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << (info.st_mode & 07777);
    // Every run passes -f, so an output left behind would be replaced with its own bits kept, and
    // a case meant to make a new file would test the wrong rule.
    fs::remove(dir_ / "out");
  }
  // Decrypting a private file gives a private file, whatever the umask lets through.
  ::chmod(source_.c_str(), 0600);
  // The bits pass through two runs: report.bin at 0600 limits report.bin.Tv2, which in turn is the
  // input that limits "plain".
  ASSERT_EQ(Cli(dir_, {"encrypt", "-q", "-l", lexicon_, "report.bin"}, "apple").status, 0);
  ASSERT_EQ(
      Cli(dir_, {"decrypt", "-q", "-l", lexicon_, "-o", "plain", "report.bin.Tv2"}, "apple").status,
      0);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "report.bin.Tv2").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat((dir_ / "plain").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(CliSafety, AReplacedOutputKeepsItsOwnerAndGroupOrIsNotReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of other owners need root";
  // As root, the owner and group are kept.
  testing::WriteFile(dir_ / "theirs", "old");
  // The two numbers differ from each other and from root's 0, so an owner and group that were
  // swapped, or left as root's own, would both show. chown needs no account to exist for them.
  ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 12345, 23456), 0);
  ASSERT_EQ(
      Cli(dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "theirs", "report.bin"}, "apple")
          .status,
      0);
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "theirs").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 12345u);
  EXPECT_EQ(info.st_gid, 23456u);

  // Another user may write root's file but cannot give the result root's ownership: refused.
  if (!AsNobody(dir_, lexicon_)) {
    // The root half has run by now; only the part that needs a second user is left out.
    GTEST_SKIP() << "torvek-cli cannot be run as another user from where it was built";
  }
  ::chmod(source_.c_str(), 0644);
  const std::string target = dir_ / "roots";
  // The chmod to 0666 below lets the other user write the file, so the refusal can only come from
  // the ownership and not from the file's own permissions.
  testing::WriteFile(target, "root's contents");
  ::chmod(target.c_str(), 0666);
  const std::string err_path = dir_ / "nobody.err";
  const testing::Launch as_nobody{.phrase = "apple", .err_path = err_path, .wrapper = kAsNobody};
  int status = 0;
  const pid_t pid = testing::StartCli(
      dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", target, "report.bin"}, as_nobody);
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(testing::StatusOf(status), 1);
  EXPECT_EQ(ReadFile(err_path), "torvek-cli: Unable to create file \"" + target +
                                    "\": Its owner and group cannot be kept: Operation not "
                                    "permitted\n");
  EXPECT_EQ(ReadFile(target), "root's contents");
}

TEST_F(CliSafety, AnInterruptedRunLeavesNothingBehindAndEndsByItsSignal) {
  // Large enough that the output is being written for a good part of a second.
  testing::WriteFile(dir_ / "big", RandomBytes(48 << 20, 5));
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    testing::WriteFile(dir_ / "out", "the old contents");
    const auto before = Contents(dir_);
    const pid_t pid =
        testing::StartCli(dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "out", "big"}, "pie");
    ASSERT_GT(pid, 0);
    // A signal sent at once could arrive before the output was begun, when there is nothing to
    // clean up, and the test would then prove nothing.
    ASSERT_TRUE(Eventually([&] { return testing::WritesInto(pid, dir_.Path().string()); }));
    ::kill(pid, signal_number);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // True only for a process that a signal killed. A handler that tidied up and then called exit,
    // even with status 130, would fail here; a calling shell relies on the difference to know that
    // the run was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    // One comparison covers both halves of the promise: no temporary file was added, and "out"
    // still has its old contents despite -f.
    EXPECT_EQ(Contents(dir_), before) << "the run left something behind";
  }
}

TEST_F(CliSafety, CtrlCAtThePromptPutsTheTerminalBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string lexicon = lexicon_;
  const pid_t pid = ::fork();
  // The child needs the pty as its controlling terminal, or Ctrl-C would not become a signal for
  // it. setsid has to come first, as only a session leader without a terminal can take one.
  // Failures leave by _exit, so the forked copy of the test program runs no exit handlers and
  // flushes no buffers twice; 126 and 127 tell a failed chdir from a failed exec.
  if (pid == 0) {
    // A session of its own with the pty as its terminal, as a shell would give it.
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (::chdir(dir_.Path().c_str()) != 0) ::_exit(126);
    ::unsetenv("TORVEK_PHRASE");
    ::execl(TORVEK_CLI, TORVEK_CLI, "encrypt", "-l", lexicon.c_str(), "report.bin", nullptr);
    ::_exit(127);
  }
  std::string shown;
  // Waits for two things at once: the prompt, which may arrive in pieces and is gathered in
  // "shown", and echo being off. Typing Ctrl-C before echo is off would leave nothing to put back.
  ASSERT_TRUE(Eventually([&] {
    pollfd ready{master, POLLIN, 0};
    // A timeout of 0 only asks whether output is there. A read without asking could block, and
    // Eventually would never get to give up.
    if (::poll(&ready, 1, 0) == 1) {
      char buffer[256];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) shown.append(buffer, static_cast<size_t>(got));
    }
    termios now{};
    ::tcgetattr(slave, &now);
    return shown.find("Mnemonic phrase: ") != std::string::npos && !(now.c_lflag & ECHO);
  })) << shown;
  ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C, as typed
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  // The parent has kept its own slave descriptor open, so the terminal and its settings outlive
  // the child and can still be read.
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo stayed off";
  ::close(master);
  ::close(slave);
}

TEST_F(CliSafety, AnInputThatNeverEndsIsRefusedOrNamedWhenItFillsTheSpool) {
  // The refusal has to come from the kind of file: a program that began reading would never reach
  // an end.
  const Result zero =
      Cli(dir_, {"encrypt", "-q", "-l", lexicon_, "-o", "out", "/dev/zero"}, "apple");
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err, "torvek-cli: Unable to open file \"/dev/zero\": Not a regular file\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));

  const std::string spool = dir_ / "spool";
  ::mkdir(spool.c_str(), 0755);
  if (::mount("tmpfs", spool.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  // Unmounts when the test ends, since a directory cannot be removed while something is mounted on
  // it. It is declared after the mount succeeded, so the skip above does not reach it.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{spool};
  // 1 MiB of input against a file system of 64 KiB: the spool is certain to run out of space.
  // TMPDIR is set for this run to send the spool there.
  const Result full = Cli(dir_, {"encrypt", "-q", "-l", lexicon_, "-o", "out", "-"}, "apple",
                          std::string(1 << 20, 'z'), {"TMPDIR=" + spool});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "torvek-cli: Unable to spool standard input into a temporary file in \"" +
                          spool + "\" (TMPDIR): No space left on device\n");
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(CliSafety, ThePhraseLeavesTheEnvironmentBeforeAnyInputIsRead) {
  // Not inherited, so that the program sees the end of its input once the test closes its end.
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  // Run as another user, the process's files in /proc (but for its directory) belong to root
  // exactly while it cannot be dumped or traced.
  const bool root = AsNobody(dir_, lexicon_);
  testing::Launch launch{.phrase = "apple pie", .stdin_fd = input[0]};
  if (root) launch.wrapper = kAsNobody;
  const pid_t pid =
      testing::StartCli(dir_, {"encrypt", "-q", "-l", lexicon_, "-o", "out", "-"}, launch);
  ASSERT_GT(pid, 0);
  ::close(input[0]);
  const std::string proc = "/proc/" + std::to_string(pid);
  // A megabyte does not fit in the pipe: once it is written, the spool is under way, with the
  // rest still to come.
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, a program that dies early makes the write below return -1, which fails
  // the assertion instead of killing the test process.
  const std::string chunk(1 << 20, 's');
  ASSERT_EQ(::write(input[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
  // On Linux this file shows the memory that held the environment when the program started.
  // Removing the variable with unsetenv would leave its text there, so the bytes themselves must
  // have been overwritten.
  EXPECT_EQ(ReadFile(proc + "/environ").find("apple pie"), std::string::npos);
  if (root) {
    struct stat info {};
    ASSERT_EQ(::stat((proc + "/environ").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "the process can be dumped while it spools";
  }
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(testing::StatusOf(status), 0);
  // The output is as long as the input, so the length shows that the whole megabyte went through
  // the spool.
  EXPECT_EQ(fs::file_size(dir_ / "out"), chunk.size());
}

// The key command holds the phrase and prints what it made of it: the process cannot be dumped or
// traced while it does, as the kernel shows by giving its /proc files to root (the program runs as
// another user than root).
TEST_F(CliSafety, TheKeyCommandHoldsThePhraseWhereNoCoreDumpCanReachIt) {
  const bool root = AsNobody(dir_, lexicon_);
  // If the program ran as root its /proc files would be root's in any case, and the check below
  // would pass without meaning anything. A test run by an ordinary user goes on: there, too,
  // root's ownership shows that the process cannot be dumped.
  if (::geteuid() == 0 && !root) {
    GTEST_SKIP() << "torvek-cli cannot be run as another user from where it was built";
  }
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  const std::string err_path = dir_ / "key.err";
  testing::Launch launch{.stdin_fd = input[0], .err_path = err_path};
  if (root) launch.wrapper = kAsNobody;
  const pid_t pid = testing::StartCli(dir_, {"key", "-l", lexicon_, "--phrase-file", "-"}, launch);
  ASSERT_GT(pid, 0);
  ::close(input[0]);
  // The first word is in the program, which waits for the end of the phrase.
  const std::string first = "apple ";
  ASSERT_EQ(::write(input[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  const std::string proc = "/proc/" + std::to_string(pid);
  // Once the pipe is empty the program has read them, long after its first moment.
  ASSERT_TRUE(Eventually([&] {
    // Starts at -1 so that a count the ioctl never filled in cannot be taken for an empty pipe.
    int waiting = -1;
    return ::ioctl(input[1], FIONREAD, &waiting) == 0 && waiting == 0;
  }));
  struct stat info {};
  // The write end is still open, so the program has not seen the end of the phrase and must be
  // alive, holding what it has read.
  ASSERT_EQ(::stat((proc + "/environ").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u) << "the key command can be dumped while it holds the phrase";
  ::close(input[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(testing::StatusOf(status), 0) << ReadFile(err_path);
}

TEST_F(CliSafety, TextFromOutsideReachesTheTerminalEscaped) {
  const std::string lexicon = dir_ / "loud.TLex";
  testing::ExecuteSql(lexicon, std::string(testing::kMetadataTable) + testing::kChunksTable +
                                   "INSERT INTO metadata VALUES ('Title', 'Plain'), "
                                   "('Author', char(27) || '[31mred' || char(27) || '[0m'), "
                                   "('Notes', 'bell' || char(7) || char(10) || 'tab' || char(9) "
                                   "|| 'csi' || char(155));");
  const Result info = Cli(dir_, {"lexicon", "info", lexicon}, nullptr);
  EXPECT_EQ(info.status, 0);
  // A line feed in a value stays a line break, but the next line is indented by eight columns, so
  // a value cannot pose as a label of its own. A tab and other control characters are escaped byte
  // by byte: char(155) is U+009B, two bytes in UTF-8, hence \xc2\x9b.
  EXPECT_EQ(info.out,
            "Title:  Plain\n"
            "Author: \\x1b[31mred\\x1b[0m\n"
            "Notes:  bell\\x07\n"
            "        tab\\x09csi\\xc2\\x9b\n"
            "Words:  0\n"
            "Chunks: 0\n"
            "Index:  none: every key assembly reads the whole table; lexicon check says how to add "
            "one\n");
  // Names that a right-to-left override, an isolate or a line separator would show otherwise.
  struct Name {
    std::string name;
    std::string shown;
  };
  const Name kNames[] = {
      {"evil\x1b]0;owned\x07.bin", "evil\\x1b]0;owned\\x07.bin"},
      {"invoice\u202Efdp.exe", "invoice\\xe2\\x80\\xaefdp.exe"},
      {"\u2067abc\u2069.bin", "\\xe2\\x81\\xa7abc\\xe2\\x81\\xa9.bin"},
      {"one\u2028two\uFEFF", "one\\xe2\\x80\\xa8two\\xef\\xbb\\xbf"},
  };
  for (const Name& n : kNames) {
    SCOPED_TRACE(n.shown);
    // No such file exists, so each run is sure to quote the name in its error message.
    const Result missing = Cli(dir_, {"encrypt", "-l", lexicon_, n.name}, "apple");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "torvek-cli: Unable to open file \"" + n.shown + "\": No such file or directory\n");
  }
  const std::string reversing = dir_ / "reversing.TLex";
  testing::ExecuteSql(reversing, std::string(testing::kMetadataTable) + testing::kChunksTable +
                                     "INSERT INTO metadata VALUES ('Title', 'abc' || char(0x202e) "
                                     "|| 'def'), ('Author', 'x' || char(0x2029) || 'y');");
  const Result reversed = Cli(dir_, {"lexicon", "info", reversing}, nullptr);
  EXPECT_EQ(reversed.status, 0);
  // Only the two values with special characters are compared; the lines from "Notes:" on are cut
  // off.
  EXPECT_EQ(reversed.out.substr(0, reversed.out.find("Notes:")),
            "Title:  abc\\xe2\\x80\\xaedef\n"
            "Author: x\\xe2\\x80\\xa9y\n");
}

// The sizes sit on either side of two limits. "huge" at 20 MiB breaks the 16 MiB limit for one
// value. "wide" at 15 MiB keeps to it, but five of them come to 75 MiB and break the 64 MiB limit
// for a phrase, where four would make 60.
TEST_F(CliSafety, AHostileLexiconIsRefusedBeforeItsKeyMaterialTakesMemory) {
  const std::string lexicon = dir_ / "hostile.TLex";
  testing::ExecuteSql(lexicon, std::string(testing::kMetadataTable) + testing::kChunksTable +
                                   "INSERT INTO chunks VALUES ('huge', 1, zeroblob(20 << 20)), "
                                   "('wide', 1, zeroblob(15 << 20)), ('fine', 1, zeroblob(256));");
  const std::string too_large = "torvek-cli: The lexicon \"" + lexicon +
                                "\" holds a value of more than 16 MiB, far more than any key "
                                "material needs; it is not read.\n";
  struct Case {
    std::vector<std::string> args;
    const char* phrase;
    std::string err;
  };
  // In "fine huge" a small value comes first, so the size limit must still hold after a word was
  // accepted. Its 256 zero bytes are no permutation either, yet the size is what has to be
  // reported.
  const Case kCases[] = {
      {{"key", "-l", lexicon}, "huge", too_large},
      {{"decrypt", "-q", "-l", lexicon, "-o", "out", "report.bin"}, "fine huge", too_large},
      {{"decrypt", "-q", "-l", lexicon, "-o", "out", "report.bin"},
       "wide wide wide wide wide",
       "torvek-cli: The lexicon \"" + lexicon +
           "\" gives the phrase more than 64 MiB of key data, far more than any run needs; it is "
           "not used.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.phrase);
    const Result r = Cli(dir_, c.args, c.phrase);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(dir_ / "out"));
  }
  const Result check = Cli(dir_, {"lexicon", "check", lexicon}, nullptr);
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("Word \"huge\", iteration 1: the data is larger than the 16 MiB a "
                           "lexicon value may hold, so every reader refuses the lexicon.\n"),
            std::string::npos)
      << check.out;
  // The counterpart of the check above: 15 MiB is within the limit, so "wide" must not be reported
  // for its size.
  EXPECT_EQ(check.out.find("Word \"wide\", iteration 1: the data is larger"), std::string::npos);
}

}  // namespace
}  // namespace torvek
