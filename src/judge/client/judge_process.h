// SPDX-License-Identifier: GPL-3.0-or-later
// The judge of results runs in a process of its own (torvek-judge): its libraries read the user's
// MIME and magic databases, which may be corrupt, endless or hostile, and whatever they do there
// (crash, hang, grow) must never end, hold up or bloat a run that holds the user's files. The
// process starts at the first judgement a program asks for and serves the rest; one that fails is
// replaced at the next.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>

#include "base/file_descriptor.h"
#include "judge/protocol/judge_protocol.h"

namespace torvek {

// How long a judgement may take, set-up included (a cold start reads two databases of a few MiB;
// a warm one answers in well under a millisecond).
inline constexpr std::chrono::seconds kJudgeTimeout{5};

class JudgeProcess {
 public:
  // The program's one judge.
  static JudgeProcess& Shared();

  // Starts the process if none runs, so that its set-up overlaps the caller's work.
  void Start();
  // Sends a request; the answer is read by Await. Failures are kept for Await to report.
  void Send(const JudgeRequest& request);
  // The answer to the request sent last: waits until kJudgeTimeout after it was sent. A process
  // that fails, dies, lies or overruns the time is stopped, and the verdict says so.
  Verdict Await();
  // Forgets the request sent last without its answer: the process is stopped (a failed run must
  // not wait for a judgement nobody reads), and the next request starts another.
  void Abandon();

  // The program that judges: beside the running program, or in libexec/torvek beside its bin/;
  // tests name the one they built, which a judge that runs gives way to.
  static void SetProgram(std::string path);
  // How long a judgement may take; tests shorten it.
  static void SetTimeout(std::chrono::milliseconds timeout);

  ~JudgeProcess();

 private:
  JudgeProcess() = default;
  bool Running() const { return pid_ > 0; }
  void Stop();
  Verdict Fail(const std::string& why);

  std::mutex mutex_;
  pid_t pid_ = -1;
  FileDescriptor socket_;
  std::string start_failure_;
  std::string send_failure_;
  bool awaiting_ = false;
  std::chrono::steady_clock::time_point deadline_{};
};

}  // namespace torvek
