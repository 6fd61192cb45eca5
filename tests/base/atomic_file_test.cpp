// SPDX-License-Identifier: GPL-3.0-or-later
// What a save may replace and what the result keeps: only regular files, never a split hard link,
// the permission bits of the source for a new file and the owner, group and mode of a replaced
// one; and nothing beside the target while the file is written.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "error_message.h"
#include "temp_dir.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::MessageOf;
using testing::TempDir;

// A file that cannot be opened reads as an empty string, so a missing target shows up as a failed
// comparison, not as an exception.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a whole save: construct, write, commit. An exception from any of the three steps reaches
// the caller, so a test that wraps this in MessageOf checks the refusal but not the step that made
// it.
void Save(const std::string& path, const std::string& contents, mode_t new_mode = 0666) {
  AtomicFile file(path, AtomicFile::Existing::kReplace, new_mode);
  file.Write(reinterpret_cast<const uint8_t*>(contents.data()),
             static_cast<int64_t>(contents.size()));
  file.Commit();
}

// Sets the umask for the life of the object.
class ScopedUmask {
 public:
  // The umask belongs to the whole process, and the one call both sets the new mask and returns
  // the old one, which the destructor puts back.
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  // A copy would restore the mask a second time, possibly after something else had changed it.
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(AtomicFile, ReplacesOnlyRegularFilesAndNeverSplitsAHardLink) {
  TempDir dir;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;  // the target at this path
    std::string reason;
  };
  const Case kCases[] = {
      {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "Not a regular file"},
      {"a link to a FIFO",
       [&](const std::string& p) {
         ::mkfifo((dir / "fifo").c_str(), 0600);
         fs::create_symlink(dir / "fifo", p);
       },
       "Not a regular file"},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, "Is a directory"},
      {"a file with a second name",
       [&](const std::string& p) {
         std::ofstream(p) << "old";
         fs::create_hard_link(p, dir / "other-name");
       },
       "It has other hard links, which would go on holding the old contents"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string target = dir / "target";
    c.make(target);
    // Taken after the target is made, so it also counts the helper entries: the link case starts
    // with two names, "fifo" and "target".
    const auto before = dir.Entries();
    // stat follows links, so in the link case this records the FIFO behind it. Had the save put a
    // regular file in the link's place, the second stat would find another inode.
    struct stat was {};
    ::stat(target.c_str(), &was);
    // The message names the path the caller gave, even where the refusal is about what a link
    // leads to.
    EXPECT_EQ(MessageOf([&] { Save(target, "new"); }),
              "Unable to create file \"" + target + "\": " + c.reason);
    struct stat is {};
    ::stat(target.c_str(), &is);
    EXPECT_EQ(is.st_ino, was.st_ino) << "the target was replaced";
    EXPECT_EQ(is.st_mode, was.st_mode);
    EXPECT_EQ(dir.Entries().size(), before.size()) << "something was left beside it";
    // Every case uses the name "target" again, so the directory has to be emptied; a leftover
    // would make the next mkfifo or create_directory fail.
    for (const auto& entry : fs::directory_iterator(dir.Path())) fs::remove_all(entry.path());
  }
}

// A device of our own, never the system's: a fault here as root would replace /dev/null itself.
TEST(AtomicFile, ACharacterDeviceIsNeverReplacedNorOneALinkLeadsTo) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  TempDir dir;
  const std::string device = dir / "null";
  // On Linux, character device 1:3 is the null device. It accepts any write, so a save that merely
  // wrote into it would seem to succeed.
  ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const std::string link = dir / "link";
  fs::create_symlink(device, link);
  for (const std::string& target : {device, link}) {
    EXPECT_EQ(MessageOf([&] { Save(target, "new"); }),
              "Unable to create file \"" + target + "\": Not a regular file");
    // The node itself is examined in both rounds, also when the save was given the link.
    struct stat info {};
    ASSERT_EQ(::stat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
}

TEST(AtomicFile, ANewFileGetsTheSourceBitsLessTheUmaskAReplacedOneKeepsItsOwn) {
  TempDir dir;
  struct Case {
    mode_t umask;
    mode_t new_mode;                 // the source's bits
    std::optional<mode_t> existing;  // the target's bits, when it exists
    mode_t expected;
  };
  // A new file gets new_mode & ~umask & 0777: source 0644 under umask 077 gives 0600, and 04755
  // under 022 gives 0755. With an existing target, neither new_mode nor the umask counts: 0664
  // stays 0664 although the source has 0600.
  const Case kCases[] = {
      {022, 0600, std::nullopt, 0600},  {022, 0644, std::nullopt, 0644},
      {077, 0644, std::nullopt, 0600},  {022, 0755, std::nullopt, 0755},
      {022, 04755, std::nullopt, 0755},  // no set-id bits for a new file, as cp gives none
      {022, 0600, 0664, 0664},          {077, 0600, 0640, 0640},
      {022, 0644, 02750, 02750},  // a replaced file keeps even these
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << std::oct << "umask " << c.umask << ", source " << c.new_mode << ", existing "
                 << (c.existing ? *c.existing : 0));
    const std::string target = dir / "target";
    if (c.existing) {
      // The old file is made before the umask of the case is set, and chmod ignores the umask, so
      // the target starts with exactly the bits listed.
      std::ofstream(target) << "old";
      ::chmod(target.c_str(), *c.existing);
    }
    {
      // The mask covers the save from construction to commit and is back to its former value
      // before the checks.
      const ScopedUmask mask(c.umask);
      Save(target, "new", c.new_mode);
    }
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, without which the
    // 02750 case would prove nothing.
    EXPECT_EQ(info.st_mode & 07777, c.expected);
    EXPECT_EQ(Contents(target), "new");
    // The next case may need the name to be free, as those without existing bits do.
    fs::remove(target);
  }
}

TEST(AtomicFile, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TempDir dir;
  const std::string target = dir / "theirs";
  std::ofstream(target) << "old";
  // Numeric ids need no account on the system, and two different ones reveal an owner and group
  // that were swapped.
  ASSERT_EQ(::chown(target.c_str(), 12345, 23456), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Save's default mode is 0666, so a result of 0640 can only come from the replaced file.
  Save(target, "new");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 12345u);
  EXPECT_EQ(info.st_gid, 23456u);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Contents(target), "new");
}

TEST(AtomicFile, NothingStandsBesideTheTargetWhileItIsWrittenAndAfterAFailure) {
  TempDir dir;
  const std::string target = dir.WriteFile("target", "old");
  {
    // Never committed: leaving the scope abandons the save, which is the failure meant here. The
    // old contents must survive it.
    AtomicFile file(target, AtomicFile::Existing::kReplace);
    file.Write(reinterpret_cast<const uint8_t*>("partial"), 7);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"}) << "a named file while writing";
  }
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target"});
  EXPECT_EQ(Contents(target), "old");
}

// The kernel's copy follows what was written before it, takes the range asked for, and a source
// that ends early is an error rather than a short file.
TEST(AtomicFile, AKernelCopyAppendsTheRangeAskedForAndASourceCutShortFails) {
  TempDir dir;
  const std::string source = dir.WriteFile("source", "0123456789");
  const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string target = dir / "target";
  {
    AtomicFile file(target, AtomicFile::Existing::kReplace);
    file.Write(reinterpret_cast<const uint8_t*>("ab"), 2);
    // The arguments are descriptor, offset and length: 4 bytes from offset 3 are "3456". The later
    // call goes back to offset 0 for "0", so the pieces join as "ab" + "3456" + "z" + "0".
    ASSERT_TRUE(file.AppendFrom(fd, 3, 4));
    file.Write(reinterpret_cast<const uint8_t*>("z"), 1);
    ASSERT_TRUE(file.AppendFrom(fd, 0, 1));
    file.Commit();
  }
  EXPECT_EQ(Contents(target), "ab3456z0");
  {
    AtomicFile file(target, AtomicFile::Existing::kReplace);
    // From offset 8 only "89" is left of the ten bytes, two of the five asked for. The exception
    // comes before any commit, so the target keeps the earlier result.
    EXPECT_EQ(MessageOf([&] { file.AppendFrom(fd, 8, 5); }), "Stream write error");
  }
  EXPECT_EQ(Contents(target), "ab3456z0") << "a failed copy replaced the target";
  ::close(fd);
}

TEST(AtomicFile, CreatingRefusesAnExistingNameAndMakesAPrivateFile) {
  TempDir dir;
  const std::string taken = dir.WriteFile("taken", "keep");
  // A name already taken is refused by the constructor, before anything is written.
  EXPECT_EQ(MessageOf([&] { AtomicFile file(taken, AtomicFile::Existing::kRefuse); }),
            "Unable to create file \"" + taken + "\": File exists");
  const std::string fresh = dir / "fresh";
  {
    const ScopedUmask mask(022);
    AtomicFile file(fresh, AtomicFile::Existing::kRefuse, 0600);
    file.Write(reinterpret_cast<const uint8_t*>("made"), 4);
    // Appearing meanwhile, it wins: nothing is replaced.
    std::ofstream(fresh) << "first";
    // The name was free at construction, so the refusal has to come from Commit, which must notice
    // the file made in between.
    EXPECT_EQ(MessageOf([&] { file.Commit(); }),
              "Unable to create file \"" + fresh +
                  "\": Another file took that name meanwhile; it was left as it is");
  }
  EXPECT_EQ(Contents(fresh), "first");
  // Frees the name, so that the same save can now succeed.
  fs::remove(fresh);
  {
    AtomicFile file(fresh, AtomicFile::Existing::kRefuse, 0600);
    file.Write(reinterpret_cast<const uint8_t*>("made"), 4);
    file.Commit();
  }
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(Contents(fresh), "made");
  // Just "taken" and "fresh": neither the refused saves nor the finished one left another name
  // behind.
  EXPECT_EQ(dir.Entries().size(), 2u);
}

}  // namespace
}  // namespace torvek
