// SPDX-License-Identifier: GPL-3.0-or-later
// Spawning torvek-cli with files for its standard streams and a controlled environment.
#include "cli_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"
#include "lexicon/key_assembly.h"

// Runs the built program as a child process inside a test's temporary directory and gathers what
// it left behind. Every start ends in one spawn routine, which wires the standard streams,
// environment and working directory; callers then either wait and read the scratch files back, or
// keep the process id to signal, poll and reap it themselves. The fixture builds the lexicon and
// source that runs work on, and computes the expected bytes in-process, so that a run's output is
// compared with a result the program did not produce.
extern char** environ;

namespace torvek::testing {
namespace {

// Returns the child's process id, or -1 when it could not be started. A non-negative in_fd takes
// the place of in_path.
pid_t Spawn(const TempDir& dir, std::vector<std::string> args, const char* phrase,
            const std::string& in_path, const std::string& out_path, const std::string& err_path,
            const std::vector<std::string>& extra_env = {}, int in_fd = -1,
            const std::vector<std::string>& wrapper = {}, const std::vector<int>& closed = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // File actions run in the order they were added, so these closes come after the opens above;
  // placed earlier, the opens would fill the descriptors again.
  for (const int fd : closed) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> env_strings = EnvironmentWithPhrase(phrase);
  // An extra entry replaces one of the same name: the program would only see the first.
  for (const std::string& entry : extra_env) {
    // The name keeps its '=', so that "PATH=" does not also match "PATHS=...". Each extra entry
    // must therefore contain one.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env_strings, [&](const std::string& e) { return e.starts_with(name); });
    env_strings.push_back(entry);
  }
  // These pointers lead into env_strings, which must not change from here until the spawn; the
  // same holds for argv and args below.
  std::vector<char*> env;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  args.insert(args.begin(), TORVEK_CLI);
  // The wrapper goes in last and so ends up in front: its first word becomes argv[0], which
  // posix_spawnp looks up in PATH.
  args.insert(args.begin(), wrapper.begin(), wrapper.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child inherits the working directory, so relative arguments such as "report.bin" are found
  // in dir.
  const CurrentDirectory here(dir.Path().string());
  pid_t pid = 0;
  // Failure is told by a non-zero return value, not by errno or the pid.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The explicit length keeps zero bytes, which a plain C string conversion would stop at.
std::string Tables(int count, uint64_t seed) {
  const ByteBuffer key = fixtures::PermutationKey(count, seed);
  return std::string(reinterpret_cast<const char*>(key.Data()), static_cast<size_t>(key.Size()));
}

}  // namespace

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // The unsigned type matters: a negative char would make c >> 4 negative and index before the
  // digits. 0xAB gives "ab".
  for (const unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A file that cannot be opened reads as an empty string, so check existence separately where the
// difference counts.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> EnvironmentWithPhrase(const char* phrase) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("TORVEK_PHRASE=", 0) != 0) env.push_back(*e);
  }
  if (phrase != nullptr) env.push_back(std::string("TORVEK_PHRASE=") + phrase);
  return env;
}

// Looks at the links in /proc/<pid>/fd. The name filters search the whole path, so an output
// already open under a name containing "report" or "big" does not count, and neither would
// anything in a directory so named.
bool WritesInto(pid_t pid, const std::string& directory) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    const std::string name = target.substr(target.find_last_of('/') + 1);
    const bool scratch = name == ".stdin" || name == ".stdout" || name == ".stderr";
    if (target.starts_with(directory + "/") && !scratch &&
        target.find("report") == std::string::npos && target.find("big") == std::string::npos &&
        target.find("TLex") == std::string::npos) {
      return true;
    }
  }
  return false;
}

// An exit status passes through unchanged; death by SIGTERM, signal 15, gives 143.
int StatusOf(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

Result Cli(const TempDir& dir, std::vector<std::string> args, const char* phrase,
           const std::string& input, const std::vector<std::string>& extra_env,
           const std::vector<int>& closed) {
  const std::string in_path = dir / ".stdin";
  const std::string out_path = dir / ".stdout";
  const std::string err_path = dir / ".stderr";
  WriteFile(in_path, input);
  Result result;
  const pid_t pid =
      Spawn(dir, std::move(args), phrase, in_path, out_path, err_path, extra_env, -1, {}, closed);
  if (pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = StatusOf(status);
  }
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  // "pie", with three letters, is exempt from this check, while "apple" is searched for in both
  // streams.
  if (phrase != nullptr && std::string(phrase).size() >= 4) {
    EXPECT_EQ(result.out.find(phrase), std::string::npos);
    EXPECT_EQ(result.err.find(phrase), std::string::npos);
  }
  return result;
}

// The caller has to reap the process with waitpid.
pid_t StartCli(const TempDir& dir, std::vector<std::string> args, const char* phrase) {
  return Spawn(dir, std::move(args), phrase, "/dev/null", "/dev/null", "/dev/null");
}

pid_t StartCli(const TempDir& dir, std::vector<std::string> args, const Launch& launch) {
  return Spawn(dir, std::move(args), launch.phrase, "/dev/null", "/dev/null",
               launch.err_path.empty() ? "/dev/null" : launch.err_path, launch.env, launch.stdin_fd,
               launch.wrapper);
}

bool AsNobody(const TempDir& dir, const std::string& lexicon) {
  if (::geteuid() != 0) return false;
  // Every directory down to the build must let others through: some kernels let nobody start a
  // program below a closed directory that its own lookups (the judge beside it) are then refused.
  for (std::filesystem::path up = std::filesystem::path(TORVEK_CLI).parent_path();
       up != up.parent_path(); up = up.parent_path()) {
    struct stat status {};
    if (::stat(up.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
  }
  ::chmod(dir.Path().c_str(), 0777);
  ::chmod(lexicon.c_str(), 0644);
  // Permissions alone do not show that setpriv exists or may switch users, so a real run decides.
  const pid_t probe = StartCli(dir, {"--version"}, Launch{.wrapper = kAsNobody});
  int status = 0;
  // The probe is tested first because waitpid takes -1 to mean any child.
  return probe > 0 && ::waitpid(probe, &status, 0) == probe && StatusOf(status) == 0;
}

void CliTest::SetUp() {
  lexicon_ = dir_ / "words.TLex";
  std::string sql =
      "CREATE TABLE metadata(key TEXT, value TEXT);"
      "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB);"
      "INSERT INTO metadata VALUES('Title','Test words');";
  // Each table gets the next seed: apple takes 1 and 2, pie 3 to 5, the five single words 6 to 10,
  // bent 11.
  int seed = 1;
  // Words go into the SQL unescaped, so they must not contain a quote.
  auto add = [&](const std::string& word, int iteration, const std::string& data) {
    sql += "INSERT INTO chunks VALUES('" + word + "'," + std::to_string(iteration) + ",X'" +
           Hex(data) + "');";
  };
  for (int i = 1; i <= 2; ++i) add("apple", i, Tables(2, seed++));
  for (int i = 1; i <= 3; ++i) add("pie", i, Tables(2, seed++));
  for (const char* word : {"don", "t", "caf", "route66", "2024"}) add(word, 1, Tables(1, seed++));
  add("short", 1, std::string(100, 'x'));
  std::string bent = Tables(1, seed++);
  // Copying a neighbour makes one value appear twice and another vanish, so two inputs map to the
  // same byte and the table has no inverse.
  bent[5] = bent[6];
  add("bent", 1, bent);
  testing::ExecuteSql(lexicon_, sql);
  // Records of a counter, padding and every byte value: a file of its own, which the judge of
  // results lets through, where random bytes would look like a wrong key's.
  source_ = dir_ / "report.bin";
  std::string bytes(70'000, '\0');
  // Each 16-byte record holds its number in four bytes, lowest first, then four zeros, then eight
  // bytes cut to their low 8 bits. In record 1, field 8 is 7 + 248 = 255 and field 9 is 7 + 279 =
  // 286, stored as 30.
  for (size_t i = 0; i < bytes.size(); ++i) {
    const size_t record = i / 16;
    const size_t field = i % 16;
    if (field < 4) bytes[i] = static_cast<char>(record >> (8 * field));
    if (field >= 8) bytes[i] = static_cast<char>(record * 7 + field * 31);
  }
  testing::WriteFile(source_, bytes);
}

// Reads the lexicon that SetUp wrote. The passes work in place on a copy, leaving the caller's
// bytes alone.
std::string CliTest::Expected(const char* phrase, int32_t p1, int32_t p2, bool encrypt,
                              const std::string& bytes) {
  const ByteBuffer key = AssembleKey(phrase, lexicon_);
  ByteBuffer buffer = fixtures::FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  RunPasses(buffer, key, p1, p2, encrypt, nullptr);
  return std::string(reinterpret_cast<const char*>(buffer.Data()),
                     static_cast<size_t>(buffer.Size()));
}

// The steady clock keeps the limit unaffected by changes to the system time. The condition is
// called repeatedly, so it must bear that.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Without the scratch files, snapshots taken before and after a run differ only by what the
// program itself did.
DirectorySnapshot Contents(const TempDir& dir) {
  DirectorySnapshot snapshot = Snapshot(dir.Path().string());
  for (const char* scratch : {".stdin", ".stdout", ".stderr"}) snapshot.erase(dir / scratch);
  return snapshot;
}

}  // namespace torvek::testing
