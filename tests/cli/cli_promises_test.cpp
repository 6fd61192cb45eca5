// SPDX-License-Identifier: GPL-3.0-or-later
// What torvek-cli promises whatever it is handed: closed standard descriptors, outputs that appear
// or are links while it waits, attributes to keep, signals where files must have names, threads
// that cannot start, pseudo files, names too long, and many inputs at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "cli_runner.h"
#include "sanitizer.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliTest;
using testing::Eventually;
using testing::ReadFile;
using testing::Result;

// Lists what a run left in the directory, by file name alone. The three names skipped are where
// the standard streams are kept during a run (WaitingCli sends standard error to .stderr), so they
// don't count as leftovers. A file that has no name yet cannot show up here; a named temporary
// file does.
std::vector<std::string> Entries(const testing::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (name != ".stdin" && name != ".stdout" && name != ".stderr") names.push_back(name);
  }
  // Directory order is unspecified. The expected lists in the tests are compared element by
  // element, so they must be written in this same byte order.
  std::sort(names.begin(), names.end());
  return names;
}

// The environment entries that load the fault library, armed as given.
std::vector<std::string> Faulty(const std::string& fault) {
  // The sanitizer runtime would refuse to start behind a library loaded before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The caller's own sanitizer options are kept and the extra one is appended after a colon. With
  // ASAN_OPTIONS unset the value is just ":verify_asan_link_order=0".
  return {
      std::string("LD_PRELOAD=") + TORVEK_WRITE_FAULTS_PRELOAD, "TORVEK_INJECT_FAULT=" + fault,
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
}

// torvek-cli started with its phrase to come through a pipe: it gets as far as it can before
// the phrase, and goes on once the test gives it.
class WaitingCli {
 public:
  // Takes args by value because it appends the option that reads the phrase from standard input,
  // so callers must not pass a phrase option or use "-" as an input. Standard error goes to
  // .stderr in the directory, to be read once the process has ended.
  WaitingCli(const testing::TempDir& dir, std::vector<std::string> args,
             const std::vector<std::string>& extra_env = {}) {
    int ends[2];
    // Close-on-exec matters for the write end: if the child inherited a copy, closing writer_ here
    // would not give it the end of file.
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    writer_ = ends[1];
    args.insert(args.end(), {"--phrase-file", "-"});
    pid_ = testing::StartCli(
        dir, std::move(args),
        testing::Launch{.stdin_fd = ends[0], .err_path = dir / ".stderr", .env = extra_env});
    ::close(ends[0]);
  }
  // Also covers a test that ends early on a failed ASSERT. The pipe is closed first, so that a
  // child still waiting for its phrase sees the end of file; waiting for it before that would hang
  // both sides. The child is reaped only if Wait() has not done so.
  ~WaitingCli() {
    if (writer_ >= 0) ::close(writer_);
    if (pid_ > 0 && status_ < 0) Wait();
  }
  // A copy would close the same descriptor and reap the same child a second time.
  WaitingCli(const WaitingCli&) = delete;
  WaitingCli& operator=(const WaitingCli&) = delete;

  pid_t Pid() const { return pid_; }
  // Call at most once. The write end is closed after the phrase, so the child reads a complete
  // input and not just a first part.
  void GivePhrase(const std::string& phrase) {
    EXPECT_EQ(::write(writer_, phrase.data(), phrase.size()), static_cast<ssize_t>(phrase.size()));
    ::close(writer_);
    // Keeps the destructor from closing this number again, which by then may belong to another
    // file.
    writer_ = -1;
  }
  // Blocks until the child ends, so give the phrase or send a signal first. A child can be reaped
  // only once; the stored status_ tells the destructor that this has happened.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = testing::StatusOf(status);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int writer_ = -1;
  // Negative until the child has been reaped.
  int status_ = -1;
};

class CliPromises : public CliTest {
 protected:
  // Complete only after the process has been waited for. Only runs started with .stderr as their
  // error path are read this way; Cli() returns its text in Result::err.
  std::string Err() const { return ReadFile(dir_ / ".stderr"); }
};

// A newly opened file gets the lowest free descriptor number. With 2 closed, the program's next
// file could become descriptor 2 and collect the warnings; with 1 closed, a file could swallow the
// result and the run would pass for a success.
TEST_F(CliPromises, ClosedStandardDescriptorsNeitherCorruptNorPassForSuccess) {
  const std::string plain = ReadFile(source_);
  struct Case {
    const char* what;
    // Descriptor numbers closed for the run: 0 is standard input, 1 standard output, 2 standard
    // error.
    std::vector<int> closed;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
    bool writes_out = false;  // "out" holds the encryption of report.bin
  };
  // "zebra" is not in the lexicon: a warning is due on standard error.
  const std::string warning =
      "torvek-cli: warning: 1 word of the phrase is not in the lexicon \"words.TLex\" and adds "
      "nothing to the key; only the phrase as typed will decrypt the result (--strict refuses "
      "such a phrase).\n";
  // The failing cases expect their one error and no warning about "zebra", so these failures have
  // to be reported ahead of that warning or in its place.
  const Case kCases[] = {
      // The warning on a closed standard error must not land in the spool of standard input.
      {"standard error closed, input from standard input, a warning due",
       {2},
       {"encrypt", "-q", "-l", "words.TLex", "-o", "out", "-"},
       plain,
       0,
       "",
       true},
      {"standard output closed, the result meant for it",
       {1},
       {"encrypt", "-q", "-l", "words.TLex", "-o", "-", "report.bin"},
       "",
       1,
       "torvek-cli: Unable to write \"standard output\": Bad file descriptor\n"},
      {"standard output closed, the usage meant for it",
       {1},
       {"--help"},
       "",
       1,
       "torvek-cli: Unable to write \"standard output\": Bad file descriptor\n"},
      {"standard output closed, the result going to a file",
       {1},
       {"encrypt", "-q", "-l", "words.TLex", "-o", "out", "report.bin"},
       "",
       0,
       warning,
       true},
      {"standard input closed, the phrase meant to come from it",
       {0},
       {"encrypt", "-q", "-l", "words.TLex", "-o", "out", "--phrase-file", "-", "report.bin"},
       "",
       1,
       "torvek-cli: Unable to read the phrase from standard input: it is closed.\n"},
      {"standard input closed, the input meant to come from it",
       {0},
       {"encrypt", "-q", "-l", "words.TLex", "-o", "out", "-"},
       "",
       1,
       "torvek-cli: Unable to read \"standard input\": Bad file descriptor\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const Result r = Cli(dir_, c.args, "apple pie zebra", c.input, {}, c.closed);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.writes_out) {
      // The run was given "apple pie zebra", but a word outside the lexicon adds nothing to the
      // key, so the bytes must equal those for "apple pie". Warning text mixed into the spooled
      // input would show up here as a difference.
      EXPECT_EQ(ReadFile(dir_ / "out"), Expected("apple pie", 0, 0, true, plain));
    } else {
      EXPECT_FALSE(fs::exists(dir_ / "out"));
    }
    // Removing a file that does not exist is no error, so this also serves the cases that write
    // nothing.
    fs::remove(dir_ / "out");
  }
}

// Covers the gap between the first look at the output's name and the moment the finished result
// takes it. Giving the result its name must itself fail if the name is taken, since the earlier
// look says nothing about a file made later.
TEST_F(CliPromises, AnOutputThatAppearsWhileItWaitsIsLeftAloneWithoutForce) {
  WaitingCli cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.bin"});
  // The result is begun (without a name) before the phrase is read.
  ASSERT_TRUE(Eventually([&] { return testing::WritesInto(cli.Pid(), dir_.Path().string()); }));
  // Must come after the wait above. Made any earlier, this file could be met by the check at the
  // start, which refuses with a different message, and the late collision would go untested.
  testing::WriteFile(dir_ / "report.bin.Tv2", "someone else's");
  cli.GivePhrase("apple pie\n");
  EXPECT_EQ(cli.Wait(), 1);
  EXPECT_EQ(Err(),
            "torvek-cli: Unable to create file \"report.bin.Tv2\": Another file took that name "
            "meanwhile; it was left as it is\n");
  EXPECT_EQ(ReadFile(dir_ / "report.bin.Tv2"), "someone else's");
  // The abandoned result must not stay behind under some other name.
  EXPECT_EQ(Entries(dir_),
            (std::vector<std::string>{"report.bin", "report.bin.Tv2", "words.TLex"}));
}

TEST_F(CliPromises, LinksThatLeadNowhereAreRefusedWithoutForceAndReplacedWithIt) {
  const std::string plain = ReadFile(source_);
  struct Case {
    const char* what;
    std::function<void()> make;  // makes dir_/out
  };
  // Link targets are resolved from the link's own directory, so the first points to dir_/nowhere
  // and the second to itself. Opening the first for writing would create "nowhere", which is why
  // the loop below checks twice that it does not exist.
  const Case kCases[] = {
      {"a dangling link", [&] { fs::create_symlink("nowhere", dir_ / "out"); }},
      {"a loop", [&] { fs::create_symlink("out", dir_ / "out"); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    c.make();
    Result r = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "out", "report.bin"}, "pie");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "torvek-cli: \"out\" is a symbolic link that leads nowhere; use -f to replace the "
              "link.\n");
    EXPECT_TRUE(fs::is_symlink(dir_ / "out"));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    // With -f the link itself is replaced by a regular file, and its target is neither followed
    // nor created.
    r = Cli(dir_, {"encrypt", "-f", "-q", "-l", "words.TLex", "-o", "out", "report.bin"}, "pie");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(dir_ / "out"));
    EXPECT_EQ(ReadFile(dir_ / "out"), Expected("pie", 0, 0, true, plain));
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    fs::remove(dir_ / "out");
  }
}

// With protected_symlinks at 1, a link in a sticky, world-writable directory is followed only if
// its owner is the one following it or the directory's owner. Here root follows a link owned by
// 65534 in root's directory, so the result must be a refusal, even with -f.
TEST_F(CliPromises, ALinkPlantedInAStickyDirectoryIsFollowedOnlyAsTheKernelAllows) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's link needs root";
  const char* setting = "/proc/sys/fs/protected_symlinks";
  const std::string was = ReadFile(setting);
  if (was.empty() || !(std::ofstream(setting) << "1")) {
    GTEST_SKIP() << "the kernel's protected-symlinks rule cannot be turned on here";
  }
  // The setting applies to the whole machine. Putting it back in a destructor also works when an
  // ASSERT leaves the test early.
  struct Restore {
    const char* path;
    std::string value;
    ~Restore() { std::ofstream(path) << value; }
  } restore{setting, was};
  const std::string shared = dir_ / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 01777), 0);
  // mkdir's mode is cut by the umask: with 022, 01777 would become 01755, which is not
  // world-writable, and the kernel's rule would not apply.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  testing::WriteFile(dir_ / "victim", "root's own");
  const std::string planted = shared + "/out";
  fs::create_symlink(dir_ / "victim", planted);
  // lchown changes the owner of the link, not of the victim it points to.
  ASSERT_EQ(::lchown(planted.c_str(), 65534, 65534), 0);
  const Result r =
      Cli(dir_, {"encrypt", "-f", "-q", "-l", "words.TLex", "-o", planted, "report.bin"}, "pie");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "torvek-cli: Unable to create file \"" + planted + "\": Permission denied\n");
  EXPECT_EQ(ReadFile(dir_ / "victim"), "root's own");
}

// An ACL of owner rw, group ---, mask rw, other ---: the mode's group bits show the mask, so a
// file without the ACL would let the group read what the ACL keeps from it.
std::string GroupBarredAcl() {
  // One entry as the kernel lays it out in the attribute: 2 + 2 + 4 bytes, without padding.
  struct Entry {
    uint16_t tag;
    uint16_t permissions;
    uint32_t id;
  };
  const uint32_t version = 2;
  // In the order given above: owner, group, mask, other. 6 is read and write, and UINT32_MAX fills
  // the id of entries that name no user or group. The mode then shows 0660, although the group
  // entry grants nothing. The whole value is 4 + 4 * 8 = 36 bytes.
  const Entry entries[] = {
      {0x01, 6, UINT32_MAX}, {0x04, 0, UINT32_MAX}, {0x10, 6, UINT32_MAX}, {0x20, 0, UINT32_MAX}};
  std::string value(reinterpret_cast<const char*>(&version), sizeof version);
  value.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return value;
}

// Returns nothing if the attribute is missing, cannot be read or is longer than 256 bytes, so a
// lost attribute differs from an empty one. The length is passed on explicitly because an ACL
// holds zero bytes.
std::optional<std::string> Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t size = ::getxattr(path.c_str(), name, value, sizeof value);
  if (size < 0) return std::nullopt;
  return std::string(value, static_cast<size_t>(size));
}

TEST_F(CliPromises, AReplacedFileKeepsItsExtendedAttributesAndItsAcl) {
  const std::string target = dir_ / "out";
  testing::WriteFile(target, "old");
  const std::string acl = GroupBarredAcl();
  if (::setxattr(target.c_str(), "user.origin", "kept", 4, 0) != 0 ||
      ::setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system here keeps no extended attributes or ACLs: "
                 << std::strerror(errno);
  }
  // Both commands work on the same target, so the attributes set once above have to survive two
  // replacements in a row.
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);
    // Decrypting a file that was never encrypted gives random bytes, which the judge refuses to
    // put over a file of text unless told to keep them.
    std::vector<std::string> args = {command,      "-f", "-q",  "-l",
                                     "words.TLex", "-o", "out", "report.bin"};
    if (std::string(command) == "decrypt") args.push_back("--keep-anyway");
    const Result r = Cli(dir_, args, "pie");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Attribute(target, "user.origin"), "kept");
    EXPECT_EQ(Attribute(target, "system.posix_acl_access"), acl);
    struct stat after {};
    ASSERT_EQ(::stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Without this check, a program that overwrote the file in place would pass, as its attributes
    // would then stay without being copied.
    EXPECT_NE(after.st_ino, before.st_ino) << "not replaced at all";
  }
}

// Where the file system has no unnamed files a named one stands in: every catchable signal removes
// it. The moment: the output begun, the phrase awaited.
TEST_F(CliPromises, WithoutUnnamedFilesEverySignalStillLeavesNothingBehind) {
  // SIGKILL is absent because no process can catch it and clean up.
  const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGALRM, SIGUSR1,
                          SIGXFSZ, SIGSEGV, SIGABRT, SIGBUS,  SIGPIPE};
  for (const int signal_number : kSignals) {
    SCOPED_TRACE(strsignal(signal_number));
    WaitingCli cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.bin"},
                   Faulty("no-tmpfile:0:95"));  // EOPNOTSUPP
    ASSERT_TRUE(Eventually([&] { return Entries(dir_).size() == 3; })) << "no stand-in was made";
    ::kill(cli.Pid(), signal_number);
    // Normally the status is that of a death by the signal, as a shell reports it: SIGINT is 2, so
    // 130. Where the sanitizer's own handler ends the process, it is 1.
    EXPECT_EQ(cli.Wait(), testing::SanitizerEndsProcessOn(signal_number) ? 1 : 128 + signal_number);
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"report.bin", "words.TLex"}));
  }
  // And a run let alone gives the same file as with unnamed files, under the right name.
  const Result r = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.bin"}, "apple pie", "",
                       Faulty("no-tmpfile:0:95"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ / "report.bin.Tv2"),
            Expected("apple pie", 0, 0, true, ReadFile(source_)));
  EXPECT_EQ(Entries(dir_),
            (std::vector<std::string>{"report.bin", "report.bin.Tv2", "words.TLex"}));
}

TEST_F(CliPromises, ThreadsThatCannotStartLeaveTheWorkToFewer) {
  // Large enough for the passes to want every core, and the reads and writes a thread of their own.
  const std::string big(3 << 20, 'x');
  testing::WriteFile(dir_ / "big", big);
  const Result r = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "-", "big"}, "apple pie",
                       "", Faulty("thread:0:11"));  // EAGAIN, as under a pids limit
  ASSERT_EQ(r.status, 0) << r.err;
  // Fewer threads may cost time but must not change a byte of the result.
  EXPECT_EQ(r.out, Expected("apple pie", 0, 0, true, big));
}

TEST_F(CliPromises, PseudoFilesAreReadToTheirEnd) {
  // /proc gives its files the size 0, whatever they hold.
  const std::string version = ReadFile("/proc/version");
  ASSERT_FALSE(version.empty());
  const Result r =
      Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "-", "/proc/version"}, "apple pie");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Expected("apple pie", 0, 0, true, version));
}

TEST_F(CliPromises, WhatCanBeKnownBeforeTheWorkIsToldBeforeThePhraseIsAskedFor) {
  // No phrase is given: a run that got as far as the phrase would say so instead.
  const std::string long_name(252, 'n');
  testing::WriteFile(dir_ / long_name, "short");
  fs::create_directory(dir_ / "folder");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  };
  const Case kCases[] = {
      {"a name too long for its .Tv2",
       {"encrypt", "-l", "words.TLex", long_name},
       "torvek-cli: Unable to create file \"" + long_name + ".Tv2\": File name too long\n"},
      {"a directory as the output",
       {"encrypt", "-l", "words.TLex", "-o", "folder", "report.bin"},
       "torvek-cli: Unable to create file \"folder\": Is a directory\n"},
      {"a directory as the output, with -f",
       {"encrypt", "-f", "-l", "words.TLex", "-o", "folder", "report.bin"},
       "torvek-cli: Unable to create file \"folder\": Is a directory\n"},
      {"a file system without room to spool into",
       {"encrypt", "-l", "words.TLex", "-o", "x", "-"},
       "torvek-cli: Unable to make a temporary file in \"report.bin\" (TMPDIR): Not a "
       "directory\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // TMPDIR names a regular file in each case, but only the one that reads standard input needs
    // to spool. The others must fail on their own error first.
    const Result r = Cli(dir_, c.args, nullptr, "input", {"TMPDIR=report.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(Entries(dir_),
            (std::vector<std::string>{"folder", long_name, "report.bin", "words.TLex"}));
}

// The kernel lets nobody rename over or remove an append-only file, not even root, so without an
// early check the run would fail only after the phrase had been given and the work done.
TEST_F(CliPromises, AnAppendOnlyTargetIsRefusedBeforeTheWork) {
  const std::string target = dir_ / "out";
  testing::WriteFile(target, "log");
  // Kept open until the flag is cleared again; reading is enough for both flag calls.
  const int fd = ::open(target.c_str(), O_RDONLY);
  int flags = 0;
  // Reads the flags, adds the append-only bit and writes them back, so the file's other flags are
  // kept. If the first call fails, nothing is changed.
  const bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                   (flags |= FS_APPEND_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (!set) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a file append-only here (needs root and ext4 or the like): "
                 << std::strerror(errno);
  }
  const Result r =
      Cli(dir_, {"encrypt", "-f", "-l", "words.TLex", "-o", "out", "report.bin"}, nullptr);
  // Cleared before anything is checked: an append-only file cannot be deleted, and the temporary
  // directory could not be cleaned up.
  flags &= ~FS_APPEND_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "torvek-cli: Unable to create file \"out\": It is append-only\n");
  EXPECT_EQ(ReadFile(target), "log");
}

TEST_F(CliPromises, ManyInputsAreEachTheirOwnCommitAndOneFailureFailsOnlyItself) {
  const std::string plain = ReadFile(source_);
  testing::WriteFile(dir_ / "a", "first file");
  testing::WriteFile(dir_ / "c", "third file");
  struct Case {
    const char* what;
    std::vector<std::string> inputs;
    // Run just before the command, to prepare the directory for this case alone.
    std::function<void()> before;
    int status;
    std::string err;
    std::vector<std::string> encrypted;  // inputs whose .Tv2 is made
  };
  const Case kCases[] = {
      {"all good", {"a", "report.bin", "c"}, [] {}, 0, "", {"a", "report.bin", "c"}},
      {"one missing in the middle",
       {"a", "gone", "c"},
       [] {},
       1,
       "torvek-cli: Unable to open file \"gone\": No such file or directory\n",
       {"a", "c"}},
      {"one existing output without -f",
       {"a", "report.bin", "c"},
       [&] { testing::WriteFile(dir_ / "report.bin.Tv2", "keep"); },
       1,
       "torvek-cli: \"report.bin.Tv2\" exists; use -f to replace it.\n",
       {"a", "c"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    c.before();
    std::vector<std::string> args = {"encrypt", "-q", "-l", "words.TLex"};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    const Result r = Cli(dir_, args, "apple pie");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    for (const std::string& input : c.encrypted) {
      EXPECT_EQ(ReadFile(dir_ / (input + ".Tv2")),
                Expected("apple pie", 0, 0, true, ReadFile(dir_ / input)))
          << input;
      fs::remove(dir_ / (input + ".Tv2"));
    }
    // The loop above has removed the outputs it checked, so a report.bin.Tv2 still here is the one
    // the case itself made, and it must be untouched.
    if (fs::exists(dir_ / "report.bin.Tv2")) {
      EXPECT_EQ(ReadFile(dir_ / "report.bin.Tv2"), "keep");
      fs::remove(dir_ / "report.bin.Tv2");
    }
    EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"a", "c", "report.bin", "words.TLex"}));
  }
  // Decrypting strips each .Tv2, with the phrase asked once for all.
  ASSERT_EQ(Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "a", "c"}, "pie").status, 0);
  // Moves the originals away, because decrypting writes to "a" and "c" and would refuse existing
  // files without -f. It also ensures that the contents read below come from the decryption.
  fs::rename(dir_ / "a", dir_ / "a.original");
  fs::rename(dir_ / "c", dir_ / "c.original");
  const Result back = Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "a.Tv2", "c.Tv2"}, "pie");
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ReadFile(dir_ / "a"), "first file");
  EXPECT_EQ(ReadFile(dir_ / "c"), "third file");
}

TEST_F(CliPromises, OutOfMemoryInAnyFormIsAClearFailure) {
  if (std::getenv("ASAN_OPTIONS") != nullptr) {
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
  }
  // 40 MiB, more than the whole address space allowed below, so the input cannot be held in memory
  // at once either.
  testing::WriteFile(dir_ / "big", std::string(40 << 20, 'x'));
  // 25 MiB of address space: the program starts, but its buffers for the passes do not fit.
  const pid_t pid =
      testing::StartCli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "out", "big"},
                        testing::Launch{.phrase = "apple pie",
                                        .err_path = dir_ / ".stderr",
                                        .wrapper = {"prlimit", "--as=26214400", "--"}});
  int status = 0;
  // prlimit sets the limit and then becomes the command it was given, so this process id and
  // status are those of torvek-cli itself.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(testing::StatusOf(status), 1);
  EXPECT_EQ(Err(), "torvek-cli: Out of memory\n");
  // Running out of memory must not leave a partial result under the output's name.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace
}  // namespace torvek
