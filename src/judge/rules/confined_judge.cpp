// SPDX-License-Identifier: GPL-3.0-or-later
#include "judge/rules/confined_judge.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/file_descriptor.h"
#include "judge/protocol/judge_protocol.h"
#include "judge/rules/confinement.h"
#include "judge/rules/content_type.h"
#include "judge/rules/plausibility_rule.h"

namespace torvek {
namespace {

// How the confined process ends of itself: the programs closed their end, or its copy of the
// MIME database went stale (GIO read it again after its files changed, and could open none).
constexpr int kClosed = 0;
constexpr int kStale = 3;

// What the confined process tells the judge: that it begins judging a request it has read whole,
// that it is done (before it answers), or that it wants a type's description (its name follows).
// A process that ends between the first two was ended by what it judged, and the judge answers
// for it; at any other moment it has no request of its own to answer.
constexpr char kBegins = 'b';
constexpr char kDone = 'e';
constexpr char kDescribe = 'd';

bool SendBytes(int fd, const std::string& bytes) {
  std::vector<uint8_t> message;
  AppendBytes(message, bytes);
  return WriteAll(fd, message.data(), message.size());
}

bool SendVerdict(const Verdict& verdict) {
  const std::vector<uint8_t> answer = EncodeVerdict(verdict);
  return WriteAll(STDOUT_FILENO, answer.data(), answer.size());
}

// The confined process's end of the socket to the judge, through which it asks for descriptions.
int& JudgeSocket() {
  static int fd = -1;
  return fd;
}

bool Tell(char what) { return WriteAll(JudgeSocket(), &what, 1); }

std::string AskJudgeForDescription(const std::string& type) {
  std::string description;
  if (!Tell(kDescribe) || !SendBytes(JudgeSocket(), type) ||
      !ReadBytes(JudgeSocket(), description, kMaxJudgeText)) {
    return {};
  }
  return description;
}

[[noreturn]] void AnswerConfined(int judge_socket, MagicCookie* magic, pid_t judge) {
  // It ends with the judge, which the programs end when it overruns its time.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != judge) ::_exit(kClosed);
  // Standard error is /dev/null; no other descriptor of the judge's stays.
  const int keep[] = {STDIN_FILENO, STDOUT_FILENO, judge_socket};
  if (judge_socket > STDERR_FILENO + 1) ::close_range(STDERR_FILENO + 1, judge_socket - 1, 0);
  ::close_range(judge_socket + 1, ~0U, 0);
  JudgeSocket() = judge_socket;
  SetTypeDescriber(&AskJudgeForDescription);
  const std::string refused = ConfineToInspection(keep);
  while (const std::optional<JudgeRequest> request = ReadRequest(STDIN_FILENO)) {
    if (!Tell(kBegins)) ::_exit(kClosed);
    Verdict verdict;
    bool stale = false;
    if (!refused.empty()) {
      verdict = {Verdict::Kind::kNotJudged, "the judge could not be confined: " + refused};
    } else if (MimeDatabaseLoaded() && !MimeDatabaseAnswers()) {
      verdict = {Verdict::Kind::kNotJudged, "the shared MIME database changed while it was read"};
      stale = true;
    } else {
      try {
        verdict = Answer(*request, magic);
      } catch (const std::exception& error) {
        verdict = {Verdict::Kind::kNotJudged, error.what()};
      }
    }
    if (!Tell(kDone) || !SendVerdict(verdict)) ::_exit(kClosed);
    if (stale) ::_exit(kStale);
  }
  ::_exit(kClosed);
}

// Forks the confined process; its pid and the judge's end of their socket, or -1.
pid_t Fork(MagicCookie* magic, FileDescriptor& socket) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  FileDescriptor ours(ends[0]);
  FileDescriptor theirs(ends[1]);
  const pid_t judge = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ours = FileDescriptor();
    AnswerConfined(theirs.Get(), magic, judge);
  }
  if (pid > 0) socket = std::move(ours);
  return pid;
}

// Whether the programs closed their end: nothing is left to answer.
bool ProgramsGone() {
  pollfd wait{STDIN_FILENO, POLLRDHUP, 0};
  return ::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

int ServeConfined(MagicCookie* magic) {
  // Confined processes that ended one after another without a request: one that cannot even
  // wait for a request would be forked again without end.
  int idle_ends = 0;
  for (;;) {
    FileDescriptor socket;
    const pid_t pid = Fork(magic, socket);
    if (pid < 0) {
      // Nothing can be judged: each request is told why, until the programs close their end.
      const std::string why =
          Format("the judge could not fork its confined process: %s", std::strerror(errno));
      while (ReadRequest(STDIN_FILENO)) {
        if (!SendVerdict({Verdict::Kind::kNotJudged, why})) return 1;
      }
      return 0;
    }
    // Descriptions, as the confined process asks for them, until it ends.
    bool judging = false;
    bool judged = false;
    for (char what = 0; ReadRetrying(socket.Get(), &what, 1) == 1;) {
      if (what == kBegins || what == kDone) {
        judging = what == kBegins;
        judged = true;
        continue;
      }
      std::string type;
      if (what != kDescribe || !ReadBytes(socket.Get(), type, kMaxJudgeText) ||
          !SendBytes(socket.Get(), GioDescriptionOf(type))) {
        break;
      }
    }
    socket = FileDescriptor();
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kClosed) return 0;
    // GIO here reads its changed database again, which the next process then has.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kStale) (void)MimeDatabaseAnswers();
    // Ended while it judged: the request is answered here, and the next one goes to a process
    // forked anew.
    if (judging &&
        !SendVerdict({Verdict::Kind::kNotJudged, Format("the judge's confined process %s",
                                                        HowProcessEnded(status).c_str())})) {
      return 1;
    }
    idle_ends = judged ? 0 : idle_ends + 1;
    if (ProgramsGone() || idle_ends > 1) return 1;
  }
}

}  // namespace torvek
