// SPDX-License-Identifier: GPL-3.0-or-later
// Starting the judge, talking to it within a time limit, and stopping it when it fails.
#include "judge/client/judge_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/check.h"
#include "base/exception.h"
#include "base/program_path.h"

extern char** environ;

namespace torvek {

namespace {

constexpr const char* kProgramName = "torvek-judge";

std::string& ConfiguredProgram() {
  static std::string path;
  return path;
}

std::chrono::milliseconds& Timeout() {
  static std::chrono::milliseconds timeout = kJudgeTimeout;
  return timeout;
}

// The running program's directory (links resolved); empty when unknown.
std::string ProgramDirectory() {
  const std::string program = ProgramPath();
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash);
}

// Beside the program in a build directory or in libexec/torvek (the window program), or in
// libexec/torvek beside bin/ (torvek-cli installed).
std::string FindProgram() {
  if (!ConfiguredProgram().empty()) return ConfiguredProgram();
  const std::string directory = ProgramDirectory();
  if (directory.empty()) return {};
  for (const std::string& candidate :
       {directory + "/" + kProgramName, directory + "/../libexec/torvek/" + kProgramName}) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

}  // namespace

JudgeProcess& JudgeProcess::Shared() {
  static JudgeProcess judge;
  return judge;
}

void JudgeProcess::SetProgram(std::string path) {
  JudgeProcess& judge = Shared();
  const std::lock_guard lock(judge.mutex_);
  if (judge.Running()) judge.Stop();
  ConfiguredProgram() = std::move(path);
}

void JudgeProcess::SetTimeout(std::chrono::milliseconds timeout) { Timeout() = timeout; }

JudgeProcess::~JudgeProcess() {
  if (!Running()) return;
  // An idle judge is let end of itself, its confined process with it, rather than leave that one
  // to die after the program (a supervisor would find it still there); a judge that keeps its end
  // open longer than a moment is killed.
  if (!awaiting_ && ::shutdown(socket_.Get(), SHUT_WR) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    for (;;) {
      pollfd wait{socket_.Get(), POLLIN, 0};
      const int ready = ::poll(&wait, 1, MillisecondsUntil(deadline));
      if (ready < 0 && errno == EINTR) continue;
      uint8_t byte = 0;
      if (ready <= 0 || ::recv(socket_.Get(), &byte, 1, 0) <= 0) break;
    }
  }
  Stop();
}

void JudgeProcess::Start() {
  const std::lock_guard lock(mutex_);
  if (Running()) return;
  start_failure_.clear();
  const std::string program = FindProgram();
  if (program.empty()) {
    start_failure_ = Format("%s was not found beside the program", kProgramName);
    return;
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    start_failure_ = Format("%s could not be started: %s", kProgramName, std::strerror(errno));
    return;
  }
  FileDescriptor ours(ends[0]);
  const FileDescriptor theirs(ends[1]);
  // The socket is its standard input and output; it says nothing on standard error (libmagic
  // prints what it cannot parse there, raw), and it inherits no other descriptor of ours, no
  // blocked signal and no handler.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* argv[] = {const_cast<char*>(kProgramName), nullptr};
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    start_failure_ = Format("%s could not be started: %s", kProgramName, std::strerror(error));
    return;
  }
  pid_ = pid;
  socket_ = std::move(ours);
}

void JudgeProcess::Send(const JudgeRequest& request) {
  Start();
  const std::lock_guard lock(mutex_);
  TORVEK_CHECK(!awaiting_);
  awaiting_ = true;
  send_failure_.clear();
  deadline_ = std::chrono::steady_clock::now() + Timeout();
  if (!Running()) {
    send_failure_ = start_failure_;
    return;
  }
  const std::vector<uint8_t> bytes = EncodeRequest(request);
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(socket_.Get(), bytes.data() + sent, bytes.size() - sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd wait{socket_.Get(), POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && ::poll(&wait, 1, MillisecondsUntil(deadline_)) > 0) continue;
    // A process that closed its end has ended, and how it ended is the reason.
    const bool closed = n < 0 && (errno == EPIPE || errno == ECONNRESET);
    send_failure_ =
        Fail(closed ? ""
                    : Format("took no request: %s",
                             n < 0 && errno != EAGAIN ? std::strerror(errno) : "it is not reading"))
            .text;
    return;
  }
}

Verdict JudgeProcess::Await() {
  const std::lock_guard lock(mutex_);
  TORVEK_CHECK(awaiting_);
  awaiting_ = false;
  if (!send_failure_.empty()) return {Verdict::Kind::kNotJudged, send_failure_};
  std::vector<uint8_t> received;
  for (;;) {
    pollfd wait{socket_.Get(), POLLIN, 0};
    const int ready = ::poll(&wait, 1, MillisecondsUntil(deadline_));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      return Fail(Format("gave no answer within %.1f seconds",
                         std::chrono::duration<double>(Timeout()).count()));
    }
    uint8_t buffer[4096];
    const ssize_t n = ::recv(socket_.Get(), buffer, sizeof(buffer), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("");
    received.insert(received.end(), buffer, buffer + n);
    const PartialVerdict answer = DecodeVerdict(received);
    if (answer.complete) return answer.verdict;
    if (answer.malformed) return Fail("gave an answer that is not one");
  }
}

Verdict JudgeProcess::Fail(const std::string& why) {
  const pid_t pid = pid_;
  int status = 0;
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    socket_ = FileDescriptor();
  }
  // A process that closed its end on its own has ended, and how it ended is the reason.
  const std::string reason = why.empty() ? HowProcessEnded(status) : why;
  return {Verdict::Kind::kNotJudged, Format("%s %s", kProgramName, reason.c_str())};
}

void JudgeProcess::Abandon() {
  const std::lock_guard lock(mutex_);
  if (!awaiting_) return;
  awaiting_ = false;
  Stop();
}

void JudgeProcess::Stop() { (void)Fail("stopped"); }

}  // namespace torvek
